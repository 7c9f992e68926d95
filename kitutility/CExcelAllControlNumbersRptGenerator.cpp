// The all-control-numbers report: settings of its template, the table, protection.
#include "kitutility/CExcelAllControlNumbersRptGenerator.h"

#include <algorithm>

#include "kitutility/KitReportFrame.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"

namespace {

// Six values per control number have data; Table never writes past this many columns, even when B5
// asks for a wider table.
constexpr long kFilledColumns = 6;

// Settings of the template, worksheet 1, column B: B1 signature, B2 and B3 unused, B4 the
// report worksheet, B5 the table's column count, B6 and B7 its top-left cell, B8 to B12
// reserved (they must be positive).
class CExcelAllControlNumbersRptSettingsLoader {
public:
    // Every setting is read once, here; CheckSettings and the getters use only these stored
    // values, so a later change to the settings cells is not seen.
    CExcelAllControlNumbersRptSettingsLoader(CExcelHelper& excel, _Workbook& workbook) {
        m_signature = kxv::kit::ReadSettingText(excel, workbook, 1, 2);
        m_unusedText = kxv::kit::ReadSettingText(excel, workbook, 2, 2);
        m_unusedNumber = kxv::kit::ReadSettingNumber(excel, workbook, 3, 2);
        // Row r goes to index r - 4: B4 lands in m_numbers[0], B5 in [1], B6 and B7 in [2] and
        // [3], B12 in [8].
        for (long row = 4; row <= 12; ++row) {
            m_numbers[row - 4] = kxv::kit::ReadSettingNumber(excel, workbook, row, 2);
        }
    }
    virtual ~CExcelAllControlNumbersRptSettingsLoader() = default;

    // A wrong signature is remembered while the numbers are checked; a number below 1
    // replaces its message.
    virtual bool CheckSettings(_Workbook& /*workbook*/, CString& error) const {
        error.Empty();
        bool ok = true;
        if (m_signature != CExcelAllControlNumbersRptGenerator::kSignature) {
            error = LoadModuleString(IDS_INVALID_TEMPLATE_SIGNATURE);
            ok = false;
        }
        // All nine numbers must be at least 1, the reserved B8 to B12 included; for example B5 = 0
        // with a correct signature is still refused.
        if (std::any_of(std::begin(m_numbers), std::end(m_numbers),
                        [](long number) { return number < 1; })) {
            error = LoadModuleString(IDS_INVALID_TEMPLATE_FILE);
            return false;
        }
        return ok;
    }

    // Example: B4 = 2, B5 = 6, B6 = 5, B7 = 1 give report worksheet 2, a six-column table and a
    // top-left cell of row 5, column 1.
    long ReportSheet() const { return m_numbers[0]; }
    long ColumnCount() const { return m_numbers[1]; }
    std::pair<long, long> TableCell() const { return {m_numbers[2], m_numbers[3]}; }

private:
    CString m_signature;
    CString m_unusedText;
    long m_unusedNumber = 0;
    long m_numbers[9] = {};  // B4 to B12
};

COleSafeArray Table(const std::vector<CVKUControlNumberData>& controlNumbers, long columns) {
    // Sized from the vector, so an empty list gives a table with zero rows, and rows follow the
    // vector's order.
    COleSafeArray table(static_cast<long>(controlNumbers.size()), columns);
    long row = 0;
    for (const CVKUControlNumberData& data : controlNumbers) {
        // A fresh empty text for each row, so a status that is neither draft nor final writes an
        // empty cell rather than the previous row's status.
        CString status;
        data.FormDisplayedTextForCurrentStatus(status);
        const CString cells[kFilledColumns] = {
            data.GetControlNumber(),
            data.GetSpecification(),
            status,
            data.GetExpirationDate().Format(CKaxUtility::GetUniversalDateDisplayFormat()),
            data.GetAuthorName(),
            CKaxUtility::GetLocalTime(data.GetControlNumberDate())
                .Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())};
        // The bound covers both widths: with B5 = 4 only number, specification, status and
        // expiration date are written; with B5 = 8 columns 6 and 7 of every row are left unset.
        for (long column = 0; column < std::min(columns, kFilledColumns); ++column) {
            table.PutElement(row, column, COleVariant(cells[column]));
        }
        ++row;
    }
    return table;
}

// A print area of the template ends where the template ends; it is carried down to the last
// row written, so that a printed list has every control number.
void PrintEveryRow(_Worksheet& sheet, const std::pair<long, long>& tableCell, long rows) {
    long firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
    // Example: a table at row 5 with 30 rows and a template print area ending at row 20 gives a
    // last row of max(20, 5 + 30 - 1) = 34; with no rows, or no print area on the sheet, nothing
    // changes.
    if (rows > 0 && sheet.GetPrintArea(firstRow, firstColumn, lastRow, lastColumn)) {
        sheet.SetPrintArea(firstRow, firstColumn, std::max(lastRow, tableCell.first + rows - 1),
                           lastColumn);
    }
}

}  // namespace

bool CExcelAllControlNumbersRptGenerator::GenerateReport(
    const CString& folder, const CString& templateName,
    const std::vector<CVKUControlNumberData>& controlNumbers, bool show, bool print,
    bool quiet) const {
    ResourceScope resources;
    kxv::kit::ReportRequest request;
    request.folder = folder;
    request.templateName = templateName;
    request.show = show;
    request.print = print;
    request.quiet = quiet;
    // otherErrors is assigned after ApplyTo, so whatever ApplyTo sets, this report uses Report.
    ApplyTo(request);
    request.otherErrors = kxv::kit::OtherErrors::Report;

    // RunKitReport calls this with the opened workbook; a refused template returns false before
    // anything is unprotected or written, leaving reportSheet as it was given.
    const auto writer = [&](CExcelHelper& excel, _Workbook& workbook, long& reportSheet) {
        const CExcelAllControlNumbersRptSettingsLoader settings(excel, workbook);
        CString error;
        if (!settings.CheckSettings(workbook, error)) {
            if (!quiet) {
                kxv::kit::ShowSettingsError(IDS_ALL_CONTROLS_REPORT_FAILED, error);
            }
            return false;
        }
        reportSheet = settings.ReportSheet();
        // One password value is read for this call and used for both unprotecting and protecting,
        // so the sheet ends protected with the same value it was opened with.
        const COleVariant password(
            kxv::GetSetting("KXV_ALL_CONTROLS_SHEET_PASSWORD", "RptSheetKy2"));
        workbook.Unprotect(password);
        _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(reportSheet));
        sheet.Unprotect(password);
        COleSafeArray table = Table(controlNumbers, settings.ColumnCount());
        // The table's top-left cell comes from B6 and B7, its width from B5, not from
        // kFilledColumns.
        excel.ExportToSheet(workbook, reportSheet, settings.TableCell(), table);
        // Runs after the export so the print area covers the rows just written.
        PrintEveryRow(sheet, settings.TableCell(), static_cast<long>(controlNumbers.size()));
        // Protection comes back only after the table and print area are done; unprotecting first
        // is needed because both are written into a protected sheet.
        workbook.Protect(password, COleVariant(), COleVariant());
        sheet.Protect(password, COleVariant(), COleVariant(), COleVariant(), COleVariant());
        return true;
    };
    return kxv::kit::RunKitReport(request, writer);
}
