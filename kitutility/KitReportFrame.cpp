// The frame of the control kit reports: the same steps, clean-up and error handling as every
// report made from a template.
#include "kitutility/KitReportFrame.h"

#include <cmath>

#include "kitutility/KitReportOutput.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/UiHost.h"

namespace kxv::kit {

namespace {

_Worksheet SettingsSheet(_Workbook& workbook) {
    // The settings always come from the first worksheet, whichever sheet the report itself is
    // written to.
    return workbook.GetWorksheets().GetItem(COleVariant(1L));
}

}  // namespace

CString ReadSettingText(CExcelHelper& excel, _Workbook& workbook, long row, long column) {
    _Worksheet sheet = SettingsSheet(workbook);
    COleVariant value;
    excel.GetCellValue(sheet, row, column, value);
    return value.GetText();
}

long ReadSettingNumber(CExcelHelper& excel, _Workbook& workbook, long row, long column) {
    _Worksheet sheet = SettingsSheet(workbook);
    COleVariant value;
    excel.GetCellValue(sheet, row, column, value);
    const double number = value.GetNumber();
    // Far beyond any sheet; also keeps the conversion defined.
    constexpr double kLimit = 1e9;
    // Values beyond ±1e9, infinities and NaN are clamped. NaN is not greater than zero, so it
    // gives -1e9.
    if (!std::isfinite(number) || std::fabs(number) > kLimit) {
        return number > 0 ? static_cast<long>(kLimit) : -static_cast<long>(kLimit);
    }
    // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<long>(std::trunc(number));
}

void ReportOutput::ApplyTo(ReportRequest& request) const {
    request.reportPath = m_reportPath;
    request.pdfPath = m_pdfPath;
    request.sendToPrinter = m_sendToPrinter;
}

void ShowSettingsError(unsigned failureTextId, const CString& error) {
    ui::ShowMessage(LoadModuleString(failureTextId) + error, ui::Buttons::Ok, ui::Icon::Error);
}

bool RunKitReport(const ReportRequest& request, const ReportWriter& writer) {
    CExcelHelper excel;
    // The engine speaks through the operator's message boxes: its notes as information, its
    // failures with the error icon.
    ui::Icon icon = ui::Icon::Information;
    // The sink captures icon by reference. Messages sent after icon is switched to Error in the
    // handler below therefore show the error icon.
    excel.SetMessageSink(
        [&icon](const CString& text) { ui::ShowMessage(text, ui::Buttons::Ok, icon); });
    excel.SetReportName(request.reportName);
    if (!request.reportPath.IsEmpty()) {
        excel.SetReportPath(request.reportPath);
    }
    // PDF output is configured only when it differs from the defaults, that is, when a path is
    // given or the printer is turned off.
    if (!request.pdfPath.IsEmpty() || !request.sendToPrinter) {
        excel.SetPdfOutput(request.pdfPath, request.sendToPrinter);
    }

    // interactive keeps the state that SetInteractive returns and restores it after the report on
    // every path. A failed launch returns before any state is changed, so there is nothing to
    // restore.
    int interactive = 0;
    try {
        if (!excel.LaunchExcel(request.quiet)) {
            return false;
        }
        interactive = excel.SetInteractive(0);
    } catch (...) {
        return false;
    }

    CString path;
    path.Format("%s%s.xltx", request.folder.GetString(), request.templateName.GetString());
    _Workbook workbook;
    // closeAtEnd is cleared only when the workbook is shown. A workbook made visible only because
    // Creator() is false is still closed at the end.
    bool closeAtEnd = true;
    bool written = false;
    try {
        excel.CreateWorkbookFromTemplate(workbook, path);
        long reportSheet = 0;
        if (writer(excel, workbook, reportSheet)) {
            excel.ActivateWorksheet(workbook, reportSheet);
            if (request.show || !excel.Creator()) {
                excel.MakeVisible();
                closeAtEnd = !request.show;
            }
            if (request.print) {
                excel.PrintWorksheet(workbook, reportSheet);
            }
            written = true;
        }
    } catch (CExcelException& exception) {
        if (!request.quiet) {
            icon = ui::Icon::Error;
            excel.ShowExceptionError(exception, 16);
        }
    } catch (CException& exception) {
        // Other exceptions of ours are shown only with Report and without quiet. Unknown
        // exceptions below are reported with Report even when quiet is set.
        if (request.otherErrors == OtherErrors::Report && !request.quiet) {
            ui::ShowMessage(exception.GetErrorMessage(), ui::Buttons::Ok, ui::Icon::Error);
        }
    } catch (...) {
        if (request.otherErrors == OtherErrors::Report) {
            ui::ShowMessage(IDS_UNKNOWN_EXCEPTION, ui::Buttons::Ok, ui::Icon::Error);
        }
    }

    excel.SetInteractive(interactive);
    if (closeAtEnd) {
        excel.CloseWorkbook(workbook, false);
        // The engine is quit only when Creator() is true; otherwise only the workbook is closed.
        if (excel.Creator()) {
            excel.QuitApp();
        }
    }
    return written;
}

}  // namespace kxv::kit
