// The validation report: settings checked, blocks written in the template's data sheet, the
// report sheet activated, shown and/or printed, and the workbook closed on every other path.
#include "reports/CExcelValidationRptGenerator.h"

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/CKaxUtility.h"
#include "reports/CExcelValidationRptSettingsLoader.h"

namespace {

using Row = CExcelValidationRptGenerator::opticalRow;
using Cell = std::pair<long, long>;

template <typename Part, typename Getter>
Row MakeRow(const Part& part, Getter getter, double value, bool withinSpec) {
    Row row{CString(), CString(), value, withinSpec};
    (part.*getter)(row.label, row.specification);
    return row;
}

std::vector<Row> ExtractOptRowData(const COpticsDisplayResult& optics) {
    const COpticsSpecData& spec = optics.GetValidationSpecSet();
    return {
        MakeRow(spec, &COpticsSpecData::GetDDMedianSpecStr, optics.GetDDMedian(),
                optics.IsDDMedianWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetCL1MedianSpecStr, optics.GetCL1Median(),
                optics.IsCL1MedianWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetCL1PrecentCVSpecStr, optics.GetCL1CVPercentage(),
                optics.IsCL1PercentCVWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetCL2MedianSpecStr, optics.GetCL2Median(),
                optics.IsCL2MedianWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetCL2PrecentCVSpecStr, optics.GetCL2CVPercentage(),
                optics.IsCL2PercentCVWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetRP1MedianSpecStr, optics.GetRPMedian(),
                optics.IsRP1MedianWithinSpec()),
        MakeRow(spec, &COpticsSpecData::GetRP1PrecentCVSpecStr, optics.GetRP1CVPercentage(),
                optics.IsRP1PercentCVWithinSpec()),
    };
}

std::vector<Row> ExtractReporterRowData(const CReporterDisplayResult& reporter) {
    const CReporterSpecData& spec = reporter.GetValidationSpecSet();
    const auto lastRow = reporter.IsSensitivityStatValid()
                             ? &CReporterSpecData::GetSensitivitySpecStrs
                             : &CReporterSpecData::GetThersholdSpecStrs;
    return {
        MakeRow(spec, &CReporterSpecData::GetDynamicRangeSpecStrs, reporter.GetDynamicRange(),
                reporter.IsDynamicRangeWithinSpec()),
        MakeRow(spec, &CReporterSpecData::GetLinearitySpecStr, reporter.GetLinearityCutOffVal(),
                reporter.IsLinearityWithinSpec()),
        MakeRow(spec, &CReporterSpecData::GetSlopeRangeSpecStrs, reporter.GetSlope(),
                reporter.IsSlopeWithinSpec()),
        MakeRow(spec, &CReporterSpecData::GetAccuracySpecStrs, reporter.GetAccuracy(),
                reporter.IsAccuracyWithinSpec()),
        MakeRow(spec, lastRow, reporter.GetSensitivityThershold(),
                reporter.IsSensitivityThersholdWithinSpec()),
    };
}

std::vector<Row> ExtractClassifyRowData(const CClassifyDisplayResult& classify) {
    const CClassifySpecData& spec = classify.GetValidationSpecSet();
    return {
        MakeRow(spec, &CClassifySpecData::GetBeadASpecStr,
                classify.GetClassifyBeadAEfficiencyValue(), classify.IsBeadAPercentWithinSpec()),
        MakeRow(spec, &CClassifySpecData::GetBeadBSpecStr,
                classify.GetClassifyBeadBEfficiencyValue(), classify.IsBeadBPercentWithinSpec()),
        MakeRow(spec, &CClassifySpecData::GetBeadCSpecStr,
                classify.GetClassifyBeadCEfficiencyValue(), classify.IsBeadCPercentWithinSpec()),
        MakeRow(spec, &CClassifySpecData::GetBeadDSpecStr,
                classify.GetClassifyBeadDEfficiencyValue(), classify.IsBeadDPercentWithinSpec()),
        MakeRow(spec, &CClassifySpecData::GetBeadESpecStr,
                classify.GetClassifyBeadEEfficiencyValue(), classify.IsBeadEPercentWithinSpec()),
        MakeRow(spec, &CClassifySpecData::GetDDEfficiencySpecStr, classify.GetDDEfficiencyVal(),
                classify.IsDDEfficencyWithInSpec()),
    };
}

std::vector<Row> ExtractFluidicsRowData(const CFluidicsDisplayResult& fluidics) {
    return {MakeRow(fluidics.GetValidationSpec(), &CFluidicsSpecData::GetCarryOverSpecString,
                    fluidics.GetCarryOverPercent(), fluidics.IsCarryOverWithInSpec())};
}

// One procedure block: the result text at the block's cell, the table below it. Without
// valid reporter data the value and verdict columns say -1 and 0.
void ExportBlock(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                 const CString& result, const std::vector<Row>& rows, bool valuesValid = true) {
    excel.ExportToSheet(workbook, sheet, cell, result);
    COleSafeArray table(static_cast<long>(rows.size()), 4);
    for (long i = 0; i < static_cast<long>(rows.size()); ++i) {
        const Row& row = rows[static_cast<size_t>(i)];
        table.PutElement(i, 0, COleVariant(row.label));
        table.PutElement(i, 1, COleVariant(row.specification));
        if (valuesValid) {
            table.PutElement(i, 2, COleVariant(row.value));
            table.PutElement(i, 3, COleVariant(static_cast<short>(row.withinSpec ? 1 : 0)));
        } else {
            table.PutElement(i, 2, COleVariant(static_cast<short>(-1)));
            table.PutElement(i, 3, COleVariant(static_cast<short>(0)));
        }
    }
    excel.ExportToSheet(workbook, sheet, {cell.first + 1, cell.second}, table);
}

// The first result present, in the order optics, reporter, classify, fluidics; it supplies the
// control number, PMT voltage and RP1 target of the general information.
struct RunFacts {
    const CValidationDisplayResult* result = nullptr;
    double pmtVoltage = 0.0;
    double rp1Target = -1.0;
};

template <typename Display>
void TakeFacts(RunFacts& facts, const Display* display) {
    if (facts.result == nullptr && display != nullptr) {
        facts.result = display;
        facts.pmtVoltage = display->GetPMTVolatge();
        facts.rp1Target = display->IsRP1TargetValueValid() ? display->GetRP1TargetValue() : -1.0;
    }
}

void ExportValidationInfo(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                          const CValidationInput& input, const RunFacts& facts) {
    const COleDateTime when = input.GetValidationDateTime();
    COleSafeArray column(10, 1);
    column.PutElement(0, 0, COleVariant(input.GetUserName()));
    column.PutElement(1, 0, COleVariant(facts.result->GetFormattedControlKitID()));
    column.PutElement(2, 0, COleVariant(when));
    column.PutElement(3, 0, COleVariant(input.GetSerialNumber()));
    column.PutElement(4, 0, COleVariant(facts.pmtVoltage));
    column.PutElement(5, 0, COleVariant(static_cast<unsigned char>(0)));
    column.PutElement(6, 0, COleVariant(facts.rp1Target));
    column.PutElement(7, 0, COleVariant(input.GetAccessLevel()));
    column.PutElement(8, 0, COleVariant(CKaxUtility::GetLocalTime(when)));
    // A control number without an expiration date shows "NA", as everywhere.
    const COleDateTime& expiration = input.GetControlExpirationDate();
    column.PutElement(
        9, 0,
        COleVariant(expiration == CKaxUtility::GetDefaultDateTime()
                        ? CString("NA")
                        : expiration.Format(CKaxUtility::GetUniversalDateDisplayFormat())));
    excel.ExportToSheet(workbook, sheet, cell, column);
}

void ExportReporterBeadData(CExcelHelper& excel, _Workbook& workbook, long sheet, const Cell& cell,
                            const CReporterDisplayResult& reporter) {
    const std::vector<double>& medians = reporter.GetMedianValues();
    COleSafeArray column(7, 1);
    for (long i = 0; i < 7 && i < static_cast<long>(medians.size()); ++i) {
        column.PutElement(i, 0, COleVariant(medians[static_cast<size_t>(i)]));
    }
    excel.ExportToSheet(workbook, sheet, cell, column);
}

}  // namespace

void CExcelValidationRptGenerator::SetPdfOutput(const CString& path, bool sendToPrinter) {
    m_pdfPath = path;
    m_sendToPrinter = sendToPrinter;
}

bool CExcelValidationRptGenerator::GenerateReport(
    const CString& folder, const CString& templateName, const CValidationInput* input,
    const CReporterDisplayResult* reporter, const CClassifyDisplayResult* classify,
    const COpticsDisplayResult* optics, const CFluidicsDisplayResult* fluidics, bool show,
    bool print, bool quiet) {
    m_savedPath.Empty();
    if ((!show && !print) || (!reporter && !classify && !optics && !fluidics)) {
        return false;
    }

    CExcelHelper excel;
    int oldInteractive = 0;
    try {
        if (!excel.LaunchExcel(quiet)) {
            return false;
        }
        oldInteractive = excel.SetInteractive(0);
    } catch (...) {
        return false;
    }
    excel.SetMessageSink([quiet](const CString& text) {
        if (!quiet) {
            kxv::ui::ShowMessage(text, kxv::ui::Buttons::Ok, kxv::ui::Icon::Information);
        }
    });
    if (!m_reportName.IsEmpty()) {
        excel.SetReportName(m_reportName);
    }
    if (!m_reportPath.IsEmpty()) {
        excel.SetReportPath(m_reportPath);
    }
    if (!m_pdfPath.IsEmpty()) {
        excel.SetPdfOutput(m_pdfPath, m_sendToPrinter);
    }

    _Workbook workbook;
    bool result = false;
    bool keepOpen = false;
    try {
        CString path;
        path.Format("%s%s.xltx", folder.GetString(), templateName.GetString());
        excel.CreateWorkbookFromTemplate(workbook, path);

        CExcelValidationRptSettingsLoader settings(excel, workbook);
        CString error;
        if (!settings.CheckSettings(workbook, error)) {
            if (!quiet) {
                kxv::ui::ShowMessage(LoadModuleString(IDS_VALIDATION_REPORT_FAILED) + error,
                                     kxv::ui::Buttons::Ok, kxv::ui::Icon::Error);
            }
        } else {
            const long sheet = settings.GetDataWorksheetIndex();
            RunFacts facts;
            TakeFacts(facts, optics);
            TakeFacts(facts, reporter);
            TakeFacts(facts, classify);
            TakeFacts(facts, fluidics);
            if (input != nullptr) {
                ExportValidationInfo(excel, workbook, sheet, settings.GetGeneralInfoLocation(),
                                     *input, facts);
            }
            if (reporter != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetReporterLocation(),
                            reporter->GetResult(), ExtractReporterRowData(*reporter),
                            reporter->IsReporterDataValid());
                ExportReporterBeadData(excel, workbook, sheet, settings.GetReporterBeadLocation(),
                                       *reporter);
            }
            if (classify != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetClassifyLocation(),
                            classify->GetResult(), ExtractClassifyRowData(*classify));
            }
            if (optics != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetOpticsLocation(),
                            optics->GetResult(), ExtractOptRowData(*optics));
            }
            if (fluidics != nullptr) {
                ExportBlock(excel, workbook, sheet, settings.GetFluidicsLocation(),
                            fluidics->GetResult(), ExtractFluidicsRowData(*fluidics));
            }

            excel.ActivateWorksheet(workbook, settings.GetReportWorksheetIndex());
            if (show || !excel.Creator()) {
                excel.MakeVisible();
                m_savedPath = excel.GetSavedPath();
                keepOpen = show;
            }
            if (print) {
                excel.PrintWorksheet(workbook, settings.GetReportWorksheetIndex());
            }
            result = true;
        }
    } catch (CExcelException& exception) {
        if (!quiet) {
            kxv::ui::ShowMessage(exception.GetErrorMessage(), kxv::ui::Buttons::Ok,
                                 kxv::ui::Icon::Error);
        }
        result = false;
        keepOpen = false;
    } catch (...) {
        result = false;
        keepOpen = false;
    }

    excel.SetInteractive(oldInteractive);
    if (!keepOpen && workbook.IsOpen()) {
        excel.CloseWorkbook(workbook, false);
        if (excel.Creator()) {
            excel.QuitApp();
        }
    }
    return result;
}
