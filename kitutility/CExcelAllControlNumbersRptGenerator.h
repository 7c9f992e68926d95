// CExcelAllControlNumbersRptGenerator: the list of every control number of the control kit
// database, one row each, written into the report worksheet of a template, which is protected
// again afterwards.
#pragma once

#include <vector>

#include "kitutility/CVKUControlNumberData.h"
#include "kitutility/KitReportOutput.h"
#include "platform/types/CString.h"

class CExcelAllControlNumbersRptGenerator : public kxv::kit::ReportOutput {
public:
    // The template's signature in B1 of its settings sheet.
    static constexpr const char* kSignature = "VKU_ALL1_SIGNATURE";

    // Rows in the given order, columns: control number, specification, "Draft"/"Final",
    // expiration date, author, control number date in local time. The table has as many
    // columns as the template's B5 says; columns past the six filled ones stay empty, and a
    // table narrower than six gets the first columns only. The report worksheet and the
    // workbook are protected with the setting KXV_ALL_CONTROLS_SHEET_PASSWORD ("RptSheetKy2"
    // when unset).
    bool GenerateReport(const CString& folder, const CString& templateName,
                        const std::vector<CVKUControlNumberData>& controlNumbers, bool show,
                        bool print, bool quiet) const;
};
