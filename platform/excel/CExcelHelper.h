// CExcelHelper: the report code's door to the spreadsheet engine. One object per report:
// it makes a workbook from a template, reads and writes cells, shows the workbook by saving it
// into the report folder, and prints a worksheet by rendering it to PDF.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/excel/CException.h"
#include "platform/excel/Workbook.h"
#include "platform/types/COleSafeArray.h"

class CExcelHelper {
public:
    // Receives the texts a message box would show, until a user-interface layer takes over.
    using MessageSink = std::function<void(const CString&)>;
    static constexpr int IDOK = 1;

    CExcelHelper();
    ~CExcelHelper();
    CExcelHelper(const CExcelHelper&) = delete;
    CExcelHelper& operator=(const CExcelHelper&) = delete;

    // The engine runs in this process: launching always works and this object is its creator.
    bool LaunchExcel(bool quiet);
    bool Creator() const { return true; }
    // Returns the previous state; the engine never asks the user anything either way.
    int SetInteractive(int interactive);

    // Throws CExcelException when the file is missing or no spreadsheet.
    void CreateWorkbookFromTemplate(_Workbook& workbook, const CString& templatePath);
    // Text or double, empty for an empty cell.
    void GetCellValue(_Worksheet& worksheet, long row, long column, COleVariant& value);
    // Clears the target rectangle, then writes the array (rows first) from (row, column) of
    // the 1-based worksheet. The text form writes one cell.
    void ExportToSheet(_Workbook& workbook, long worksheet, const std::pair<long, long>& cell,
                       COleSafeArray& values);
    void ExportToSheet(_Workbook& workbook, long worksheet, const std::pair<long, long>& cell,
                       const CString& text);
    // Writes the array from (row, column). The two formatting flags (always false at every
    // call) have no effect here: the template's formats apply.
    void AddDataToWorksheet(_Worksheet& worksheet, COleSafeArray& values, long row, long column,
                            bool flag1, bool flag2);
    // Row 3, column 2 is "B3".
    static CString ConvertToRangeA1StyleIdentifier(long row, long column);

    void ActivateWorksheet(_Workbook& workbook, long worksheet);
    // Renders the worksheet alone to PDF with LibreOffice and hands the PDF to the print
    // command (setting KXV_PRINT_COMMAND, default "lp", the PDF path as its last argument).
    void PrintWorksheet(_Workbook& workbook, long worksheet);
    // Saves the workbook into the report folder (setting KXV_REPORT_DIR) and opens it with the
    // viewer of the setting KXV_SPREADSHEET_VIEWER, or reports the saved path to the sink.
    void MakeVisible();
    void QuitApp();
    // Save true saves into the report folder as MakeVisible does, without opening it.
    void CloseWorkbook(_Workbook& workbook, bool save);
    // Passes the exception's text to the message sink; returns IDOK.
    int ShowExceptionError(CException& exception, unsigned flags);

    // The file name, without extension, under which the report is saved: it should say which
    // run it is. Default: the template's name and the time of saving.
    void SetReportName(const CString& name) { m_reportName = name; }
    // Saves the report at exactly this path instead, for a caller that chose the file itself;
    // a file already there is replaced only with replace, else the save fails.
    void SetReportPath(const CString& path, bool replace = false) {
        m_reportPath = path;
        m_replaceReport = replace;
    }
    // Where MakeVisible or CloseWorkbook saved the workbook; empty until then.
    const CString& GetSavedPath() const { return m_savedPath; }
    // PrintWorksheet also keeps the PDF at this path; with sendToPrinter false it only does
    // that and runs no print command.
    void SetPdfOutput(const CString& path, bool sendToPrinter);
    void SetMessageSink(MessageSink sink) { m_sink = std::move(sink); }

private:
    void SaveIntoReportFolder();

    _Workbook m_workbook;  // the workbook made last, which MakeVisible shows
    CString m_templateName;
    CString m_reportName;
    CString m_reportPath;
    CString m_savedPath;
    bool m_replaceReport = false;
    CString m_pdfPath;
    bool m_sendToPrinter = true;
    int m_interactive = 1;
    MessageSink m_sink;
};
