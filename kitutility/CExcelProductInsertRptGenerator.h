// CExcelProductInsertRptGenerator: the product insert of one control number: its number,
// expiration date and the specification texts of the high and the low RP1 target side by side,
// written into the report worksheet of a template, which is protected again afterwards.
#pragma once

#include "kitutility/CVKUControlNumberData.h"
#include "kitutility/KitReportOutput.h"
#include "platform/types/CString.h"
#include "specs/CValidationSpecSet.h"

class CExcelProductInsertRptGenerator : public kxv::kit::ReportOutput {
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
};
