// What the two control kit reports share: the settings cells of a template, and the frame
// that opens the template, hands the workbook to the report's writer, and cleans up on every
// path. Private to the kit utility.
#pragma once

#include <functional>
#include <utility>

#include "platform/excel/CExcelHelper.h"
#include "platform/types/CString.h"

namespace kxv::kit {

using CellLocation = std::pair<long, long>;  // (row, column), 1-based

// A settings cell of worksheet 1 as text, or as a whole number (a text or empty cell is 0).
CString ReadSettingText(CExcelHelper& excel, _Workbook& workbook, long row, long column);
long ReadSettingNumber(CExcelHelper& excel, _Workbook& workbook, long row, long column);

// Shows the template check's failure: the report's failure text followed directly by error.
void ShowSettingsError(unsigned failureTextId, const CString& error);

// How exceptions other than the spreadsheet engine's end a report.
enum class OtherErrors {
    Swallow,  // no message
    Report,   // the exception's text; anything not an exception of ours: "unknown exception"
};

struct ReportRequest {
    CString folder;
    CString templateName;
    CString reportName;  // the file name the shown report is saved under; empty: default
    CString reportPath;  // saves the shown report exactly here instead
    CString pdfPath;     // a printed report's PDF is kept here
    bool sendToPrinter = true;
    bool show = true;
    bool print = false;
    bool quiet = false;
    OtherErrors otherErrors = OtherErrors::Swallow;
};

// Writes the report into the open workbook. Returns false (after its own message) when the
// template's settings are refused; sets the report worksheet to show and print.
using ReportWriter = std::function<bool(CExcelHelper&, _Workbook&, long& reportSheet)>;

// Engine launched, interactive state off, a workbook from "folder + name + .xltx", the
// writer, then the report worksheet activated, shown and/or printed (after the writer has
// protected it again, which activation does not disturb). The workbook is closed
// unsaved unless it is shown. True when the report was written.
bool RunKitReport(const ReportRequest& request, const ReportWriter& writer);

}  // namespace kxv::kit
