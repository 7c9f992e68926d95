// Reading and checking the settings column of a validation report template.
#include "reports/CExcelValidationRptSettingsLoader.h"

#include <cmath>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace {

// Row 1 of the settings column must hold exactly this text, or CheckSettings rejects the template.
constexpr char kSignature[] = "KXM_VRT4_SIGNATURE";
// Column 2 (B) holds the settings, and every block is also written from this column.
constexpr long kSettingsColumn = 2;

// A cell that is not a number, not finite, or larger than 1e9 in magnitude gives 0, which
// CheckSettings then rejects as below 1. Other values are truncated toward zero, so 12.7 gives 12.
long WholeNumber(const COleVariant& value) {
    if (!value.IsNumber() || !std::isfinite(value.GetNumber()) ||
        std::fabs(value.GetNumber()) > 1e9) {
        return 0;
    }
    return static_cast<long>(value.GetNumber());
}

// Rows and columns are 1-based, so row 0 (an unusable setting) is outside.
bool IsInside(const std::pair<long, long>& cell) {
    return cell.first >= 1 && cell.second >= 1;
}

}  // namespace

CExcelValidationRptSettingsLoader::CExcelValidationRptSettingsLoader(CExcelHelper& excel,
                                                                     _Workbook& workbook) {
    // Settings are read from worksheet 1, rows 1 to 10 of column B, into cells[row - 1].
    _Worksheet settings = workbook.GetWorksheets().GetItem(COleVariant(1L));
    COleVariant cells[10];
    for (long row = 1; row <= 10; ++row) {
        excel.GetCellValue(settings, row, kSettingsColumn, cells[row - 1]);
    }
    m_signature = cells[0].GetText();
    m_templateText = cells[1].GetText();
    m_templateNumber = WholeNumber(cells[2]);
    m_reportWorksheet = WholeNumber(cells[3]);
    // Every block is written into the data sheet, from column B.
    m_optics = {WholeNumber(cells[4]), kSettingsColumn};
    m_reporter = {WholeNumber(cells[5]), kSettingsColumn};
    m_reporterBead = {WholeNumber(cells[6]), kSettingsColumn};
    m_classify = {WholeNumber(cells[7]), kSettingsColumn};
    m_fluidics = {WholeNumber(cells[8]), kSettingsColumn};
    m_generalInfo = {WholeNumber(cells[9]), kSettingsColumn};
}

bool CExcelValidationRptSettingsLoader::CheckSettings(_Workbook& workbook, CString& error) {
    error.Empty();
    const long sheets = workbook.GetWorksheets().GetCount();
    // Locations are checked in this order, and only the first bad one is reported.
    const std::pair<const CellLocation*, unsigned> locations[] = {
        {&m_generalInfo, IDS_INVALID_GENERAL_INFO_LOCATION},
        {&m_optics, IDS_INVALID_OPTICAL_LOCATION},
        {&m_classify, IDS_INVALID_CLASSIFY_LOCATION},
        {&m_reporter, IDS_INVALID_REPORTER_LOCATION},
        {&m_reporterBead, IDS_INVALID_REPORTER_BEAD_LOCATION},
        {&m_fluidics, IDS_INVALID_FLUIDICS_LOCATION},
    };
    // The signature is checked first; sheet indexes and locations are checked only after it
    // matches.
    if (m_signature != kSignature) {
        error = LoadModuleString(IDS_INVALID_TEMPLATE_SIGNATURE);
    } else if (m_reportWorksheet < 1 || m_reportWorksheet > sheets) {
        error = LoadModuleString(IDS_INVALID_REPORT_WORKSHEET_INDEX);
    } else if (m_dataWorksheet < 1 || m_dataWorksheet > sheets) {
        error = LoadModuleString(IDS_INVALID_DATA_WORKSHEET_INDEX);
    } else {
        for (const auto& [location, message] : locations) {
            if (!IsInside(*location)) {
                error = LoadModuleString(message);
                break;
            }
        }
    }
    // Succeeds exactly when no check set an error text.
    return error.IsEmpty();
}
