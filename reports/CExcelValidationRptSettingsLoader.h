// CExcelValidationRptSettingsLoader: the settings a validation report template carries in
// column B of its first worksheet: signature, report sheet and the first row of each block.
#pragma once

#include <utility>

#include "platform/excel/CExcelHelper.h"
#include "platform/types/CString.h"

class CExcelValidationRptSettingsLoader {
public:
    using CellLocation = std::pair<long, long>;  // (row, column), 1-based

    // Reads B1 to B10 of worksheet 1 at once. Numbers are truncated to whole numbers; a cell
    // that is not a number reads as 0, a signature that is not a text as "".
    CExcelValidationRptSettingsLoader(CExcelHelper& excel, _Workbook& workbook);
    virtual ~CExcelValidationRptSettingsLoader() = default;

    // Clears error, then names the first setting that is wrong; true when all are right.
    virtual bool CheckSettings(_Workbook& workbook, CString& error);

    long GetReportWorksheetIndex() const { return m_reportWorksheet; }
    long GetDataWorksheetIndex() const { return m_dataWorksheet; }
    const CellLocation& GetGeneralInfoLocation() const { return m_generalInfo; }
    const CellLocation& GetOpticsLocation() const { return m_optics; }
    const CellLocation& GetReporterLocation() const { return m_reporter; }
    const CellLocation& GetReporterBeadLocation() const { return m_reporterBead; }
    const CellLocation& GetClassifyLocation() const { return m_classify; }
    const CellLocation& GetFluidicsLocation() const { return m_fluidics; }

private:
    CString m_signature;
    CString m_templateText;     // B2, the template's own
    long m_templateNumber = 0;  // B3, the template's own
    long m_reportWorksheet = 0;
    long m_dataWorksheet = 1;
    CellLocation m_optics;
    CellLocation m_reporter;
    CellLocation m_reporterBead;
    CellLocation m_classify;
    CellLocation m_fluidics;
    CellLocation m_generalInfo;
};
