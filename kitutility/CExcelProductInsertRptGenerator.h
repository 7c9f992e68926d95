// CExcelProductInsertRptGenerator: the product insert of one control number: its number,
// expiration date and the specification texts of the high and the low RP1 target side by side,
// written into the report worksheet of a template, which is protected again afterwards.
#pragma once

#include "kitutility/CVKUControlNumberData.h"
#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"

class CExcelProductInsertRptGenerator {
public:
    // The template's signature in B1 of its settings sheet.
    static constexpr const char* kSignature = "VKU_PRD1_SIGNATURE";

    // Either set may be null; its column then reads "NA". False at once for an empty control
    // number or no set at all; false after a message (unless quiet) when the template is
    // refused or the engine fails. The report worksheet is protected with the setting
    // KXV_PRODUCT_INSERT_SHEET_PASSWORD ("RptSheetKy1" when unset), as is the workbook.
    bool GenerateReport(const CString& folder, const CString& templateName,
                        const CVKUControlNumberData& data, const CValidationSpecSet* low,
                        const CValidationSpecSet* high, bool show, bool print, bool quiet) const;

    // Where the report goes instead of the report folder and the printer: the shown
    // workbook saved at exactly this path; a printed report's PDF kept at this path, with or
    // without sending it to the printer.
    void SetReportPath(const CString& path) { m_reportPath = path; }
    void SetPdfOutput(const CString& path, bool sendToPrinter) {
        m_pdfPath = path;
        m_sendToPrinter = sendToPrinter;
    }

private:
    CString m_reportPath;
    CString m_pdfPath;
    bool m_sendToPrinter = true;
};
