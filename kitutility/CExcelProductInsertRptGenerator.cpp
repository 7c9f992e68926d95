// The product insert report: settings of its template, the specification tables, protection.
#include "kitutility/CExcelProductInsertRptGenerator.h"

#include <vector>

#include "kitutility/KitReportFrame.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"

namespace {

using kxv::kit::CellLocation;

// Settings of the template, worksheet 1: B1 signature, B2 and B3 unused, B4 the report
// worksheet, rows 5 to 11 a cell each as (row in B, column in C), and row 12, when the
// template fills it, the cell of the specification's name.
class CExcelProductInsertRptSettingsLoader {
public:
    // Every setting is read once, here; the seven cells take rows 5 to 11 in the order of the
    // cells array, so reordering that array moves every location.
    CExcelProductInsertRptSettingsLoader(CExcelHelper& excel, _Workbook& workbook) {
        m_signature = kxv::kit::ReadSettingText(excel, workbook, 1, 2);
        m_unusedText = kxv::kit::ReadSettingText(excel, workbook, 2, 2);
        m_unusedNumber = kxv::kit::ReadSettingNumber(excel, workbook, 3, 2);
        m_reportSheet = kxv::kit::ReadSettingNumber(excel, workbook, 4, 2);
        CellLocation* cells[] = {&m_controlNumber, &m_expirationDate, &m_optics,      &m_fluidics,
                                 &m_reporter,      &m_classifyBeads,  &m_ddEfficiency};
        // Example: row 5 is the control number, 6 the expiration date, 7 optics, 8 fluidics, 9
        // reporter, 10 classify beads, 11 DD efficiency; B gives each cell's row and C its column.
        long row = 5;
        for (CellLocation* cell : cells) {
            cell->first = kxv::kit::ReadSettingNumber(excel, workbook, row, 2);
            cell->second = kxv::kit::ReadSettingNumber(excel, workbook, row, 3);
            ++row;
        }
        // Row 12, where a template has it: the cell of the specification's name.
        m_specificationName.first = kxv::kit::ReadSettingNumber(excel, workbook, 12, 2);
        m_specificationName.second = kxv::kit::ReadSettingNumber(excel, workbook, 12, 3);
    }
    // Row 12 is optional: both coordinates must be at least 1 or the specification name is not
    // written, and the report still goes on; CheckSettings never looks at row 12.
    bool HasSpecificationName() const {
        return m_specificationName.first >= 1 && m_specificationName.second >= 1;
    }
    virtual ~CExcelProductInsertRptSettingsLoader() = default;

    // A wrong signature is remembered while the cells are checked; a cell below 1 replaces its
    // message. The report worksheet is checked when it is fetched.
    virtual bool CheckSettings(_Workbook& /*workbook*/, CString& error) const {
        error.Empty();
        bool ok = true;
        if (m_signature != CExcelProductInsertRptGenerator::kSignature) {
            error = LoadModuleString(IDS_INVALID_TEMPLATE_SIGNATURE);
            ok = false;
        }
        // The same seven cells as the constructor fills; the first with a row or column below 1
        // ends the check.
        for (const CellLocation* cell :
             {&m_controlNumber, &m_expirationDate, &m_optics, &m_fluidics, &m_reporter,
              &m_classifyBeads, &m_ddEfficiency}) {
            if (cell->first < 1 || cell->second < 1) {
                error = LoadModuleString(IDS_INVALID_TEMPLATE_FILE);
                return false;
            }
        }
        return ok;
    }

    // Public so that the writer reads the cell locations directly.
    CString m_signature;
    CString m_unusedText;
    long m_unusedNumber = 0;
    long m_reportSheet = 0;
    CellLocation m_controlNumber, m_expirationDate, m_optics, m_fluidics, m_reporter,
        m_classifyBeads, m_ddEfficiency;
    CellLocation m_specificationName;
};

// A const member of a spec part that fills a label and a text; each getter named in GenerateReport
// has this shape.
template <typename Part>
using TextOperation = void (Part::*)(CString&, CString&) const;

// One row per text operation: label, high-target text, low-target text; "NA" for a missing
// part, the label from whichever part is present.
template <typename Part>
COleSafeArray SpecTable(const Part* high, const Part* low,
                        const std::vector<TextOperation<Part>>& operations) {
    // Example: the seven optics getters give a 7 by 3 table, the single fluidics getter a 1 by 3
    // table.
    COleSafeArray table(static_cast<long>(operations.size()), 3);
    long row = 0;
    for (const TextOperation<Part> operation : operations) {
        CString label, highText("NA"), lowText("NA");
        // The low part writes first and the high part second, into the same label, so when both
        // are present the label is the high part's.
        if (low != nullptr) {
            (low->*operation)(label, lowText);
        }
        if (high != nullptr) {
            (high->*operation)(label, highText);
        }
        table.PutElement(row, 0, COleVariant(label));
        table.PutElement(row, 1, COleVariant(highText));
        table.PutElement(row, 2, COleVariant(lowText));
        ++row;
    }
    return table;
}

template <typename Part>
const Part* PartOf(const CValidationSpecSet* set, const Part* (CValidationSpecSet::*get)() const) {
    // A null set gives a null part, which SpecTable shows as "NA"; a set whose getter returns null
    // reads "NA" in the same way.
    return set != nullptr ? (set->*get)() : nullptr;
}

void WriteTable(CExcelHelper& excel, _Workbook& workbook, long sheet, const CellLocation& cell,
                COleSafeArray table) {
    excel.ExportToSheet(workbook, sheet, cell, table);
}

}  // namespace

bool CExcelProductInsertRptGenerator::GenerateReport(const CString& folder,
                                                     const CString& templateName,
                                                     const CVKUControlNumberData& data,
                                                     const CValidationSpecSet* low,
                                                     const CValidationSpecSet* high, bool show,
                                                     bool print, bool quiet) const {
    // Checked before anything is opened: these two cases return false with no message, whatever
    // quiet says.
    if (data.GetControlNumber().IsEmpty() || (low == nullptr && high == nullptr)) {
        return false;
    }
    ResourceScope resources;
    kxv::kit::ReportRequest request;
    request.folder = folder;
    request.templateName = templateName;
    // For control number K12 the report is named "Product Insert K12".
    request.reportName = "Product Insert " + data.GetControlNumber();
    request.show = show;
    request.print = print;
    request.quiet = quiet;
    ApplyTo(request);
    // Assigned after ApplyTo, so this report swallows other errors whatever ApplyTo sets.
    request.otherErrors = kxv::kit::OtherErrors::Swallow;

    const auto writer = [&](CExcelHelper& excel, _Workbook& workbook, long& reportSheet) {
        const CExcelProductInsertRptSettingsLoader settings(excel, workbook);
        CString error;
        if (!settings.CheckSettings(workbook, error)) {
            if (!quiet) {
                kxv::kit::ShowSettingsError(IDS_PRODUCT_INSERT_REPORT_FAILED, error);
            }
            return false;
        }
        reportSheet = settings.m_reportSheet;
        const COleVariant password(
            kxv::GetSetting("KXV_PRODUCT_INSERT_SHEET_PASSWORD", "RptSheetKy1"));
        // The workbook and worksheet are unprotected before any write and protected again at the
        // end with the same password.
        workbook.Unprotect(password);
        _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(reportSheet));
        sheet.Unprotect(password);

        // Control number and expiration date fill single cells; the date uses the universal date
        // display format.
        excel.ExportToSheet(workbook, reportSheet, settings.m_controlNumber,
                            data.GetControlNumber());
        excel.ExportToSheet(
            workbook, reportSheet, settings.m_expirationDate,
            data.GetExpirationDate().Format(CKaxUtility::GetUniversalDateDisplayFormat()));
        if (settings.HasSpecificationName()) {
            excel.ExportToSheet(workbook, reportSheet, settings.m_specificationName,
                                data.GetSpecification());
        }

        // Seven optics rows: DD median, CL1 median and CV, CL2 median and CV, RP1 median and CV.
        const auto optics = &CValidationSpecSet::GetOpticsSpecData;
        WriteTable(
            excel, workbook, reportSheet, settings.m_optics,
            SpecTable<COpticsSpecData>(
                PartOf(high, optics), PartOf(low, optics),
                {&COpticsSpecData::GetDDMedianSpecStr, &COpticsSpecData::GetCL1MedianSpecStr,
                 &COpticsSpecData::GetCL1PrecentCVSpecStr, &COpticsSpecData::GetCL2MedianSpecStr,
                 &COpticsSpecData::GetCL2PrecentCVSpecStr, &COpticsSpecData::GetRP1MedianSpecStr,
                 &COpticsSpecData::GetRP1PrecentCVSpecStr}));
        const auto fluidics = &CValidationSpecSet::GetFluidicsSpecData;
        WriteTable(excel, workbook, reportSheet, settings.m_fluidics,
                   SpecTable<CFluidicsSpecData>(PartOf(high, fluidics), PartOf(low, fluidics),
                                                {&CFluidicsSpecData::GetCarryOverSpecString}));
        const auto reporter = &CValidationSpecSet::GetReporterSpecData;
        // Five reporter rows: dynamic range, linearity, slope range, accuracy and threshold.
        WriteTable(excel, workbook, reportSheet, settings.m_reporter,
                   SpecTable<CReporterSpecData>(PartOf(high, reporter), PartOf(low, reporter),
                                                {&CReporterSpecData::GetDynamicRangeSpecStrs,
                                                 &CReporterSpecData::GetLinearitySpecStr,
                                                 &CReporterSpecData::GetSlopeRangeSpecStrs,
                                                 &CReporterSpecData::GetAccuracySpecStrs,
                                                 &CReporterSpecData::GetThersholdSpecStrs}));
        const auto classify = &CValidationSpecSet::GetClassifySpecData;
        WriteTable(excel, workbook, reportSheet, settings.m_classifyBeads,
                   SpecTable<CClassifySpecData>(
                       PartOf(high, classify), PartOf(low, classify),
                       {&CClassifySpecData::GetBeadASpecStr, &CClassifySpecData::GetBeadBSpecStr,
                        &CClassifySpecData::GetBeadCSpecStr, &CClassifySpecData::GetBeadDSpecStr,
                        &CClassifySpecData::GetBeadESpecStr}));
        // DD efficiency is read from the classify part again, as its own one-row table at the row
        // 11 cell.
        WriteTable(excel, workbook, reportSheet, settings.m_ddEfficiency,
                   SpecTable<CClassifySpecData>(PartOf(high, classify), PartOf(low, classify),
                                                {&CClassifySpecData::GetDDEfficiencySpecStr}));

        // Reached only after all five tables are written; a refused template returned false before
        // anything was unprotected.
        workbook.Protect(password, COleVariant(), COleVariant());
        sheet.Protect(password, COleVariant(), COleVariant(), COleVariant(), COleVariant());
        return true;
    };
    return kxv::kit::RunKitReport(request, writer);
}
