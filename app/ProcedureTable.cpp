// Readable per-procedure tables shared by the subcommands that print judged results.
#include "app/ProcedureTable.h"

#include <cmath>
#include <iomanip>
#include <optional>
#include <string>
#include <vector>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/CClassifyResultsTbl.h"
#include "stores/CFluidicsResultsTbl.h"
#include "stores/COpticalResultsTbl.h"
#include "stores/CReporterResultsTbl.h"
#include "validators/JudgedValueText.h"

namespace kxv::app {

namespace {

struct Row {
    std::string label;
    std::string spec;
    std::string measured;
    std::string verdict;
};

// -1.0 is the host's "not reported".
std::string Measured(double value, const char* format, bool within) {
    if (value == -1.0) {
        return "NA";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    CString text;
    text.Format(format, value);
    return kxv::JudgedValueText(value, text.str(), within);
}

std::string Verdict(bool within) {
    return within ? "pass" : "FAIL";
}

void PrintTable(std::ostream& out, const char* title, const std::vector<Row>& rows,
                const CString& result) {
    std::size_t widths[3] = {9, 13, 8};  // the header texts
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], row.label.size());
        widths[1] = std::max(widths[1], row.spec.size());
        widths[2] = std::max(widths[2], row.measured.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
        out << "  " << std::left << std::setw(static_cast<int>(widths[0])) << a << "  "
            << std::setw(static_cast<int>(widths[1])) << b << "  " << std::right
            << std::setw(static_cast<int>(widths[2])) << c << "  " << d << "\n";
    };
    out << title << "\n";
    line("Parameter", "Specification", "Measured", "Verdict");
    for (const Row& row : rows) {
        line(row.label, row.spec, row.measured, row.verdict);
    }
    out << "  Result: " << result << "\n";
}

// value: nullopt where no figure exists.
template <typename Spec>
Row SpecRow(const Spec& spec, void (Spec::*texts)(CString&, CString&) const,
            std::optional<double> value, const char* format, bool within) {
    CString label;
    CString range;
    (spec.*texts)(label, range);
    return {label.str(), range.str(), value ? Measured(*value, format, within) : "NA",
            Verdict(within)};
}

template <typename Table, typename Validator>
CString StoredText(const Validator& validator) {
    CString text;
    long passState = 0;
    Table::GetResultText(validator, text, passState);
    return text;
}

}  // namespace

void PrintOpticsTable(std::ostream& out, const COptValidator& v) {
    const COpticalRunInfo& run = v.GetOpticalRunInfo();
    const COpticsSpecData& s = v.GetValidationSpecSet();
    using S = COpticsSpecData;
    PrintTable(
        out, "Optics",
        {SpecRow(s, &S::GetDDMedianSpecStr, run.GetDDMedian(), "%.0f", v.IsDDMedianWithinSpec()),
         SpecRow(s, &S::GetCL1MedianSpecStr, run.GetCL1Median(), "%.0f", v.IsCL1MedianWithinSpec()),
         SpecRow(s, &S::GetCL1PrecentCVSpecStr, run.GetCL1CVPercentage(), "%.2f",
                 v.IsCL1PercentCVWithinSpec()),
         SpecRow(s, &S::GetCL2MedianSpecStr, run.GetCL2Median(), "%.0f", v.IsCL2MedianWithinSpec()),
         SpecRow(s, &S::GetCL2PrecentCVSpecStr, run.GetCL2CVPercentage(), "%.2f",
                 v.IsCL2PercentCVWithinSpec()),
         SpecRow(s, &S::GetRP1MedianSpecStr, run.GetRPMedian(), "%.0f", v.IsRP1MedianWithinSpec()),
         SpecRow(s, &S::GetRP1PrecentCVSpecStr, run.GetRP1CVPercentage(), "%.2f",
                 v.IsRP1PercentCVWithinSpec())},
        StoredText<COpticalResultsTbl>(v));
}

void PrintReporterTable(std::ostream& out, const CRptValidator& v) {
    const CReporterSpecData& s = v.GetValidationSpecSet();
    using S = CReporterSpecData;
    // Without valid median data no figure exists.
    auto figure = [&](double value) {
        return v.IsReporterDataValid() ? std::optional<double>(value) : std::nullopt;
    };
    // The slope of a specification in MESF of thousands needs four decimals.
    const char* slopeFormat = s.GetSpecName() == "Spec 3.0" ? "%.4f" : "%.2f";
    CString sensitivityLabel;
    CString sensitivitySpec;
    s.GetSensitivitySpecStrs(sensitivityLabel, sensitivitySpec);
    PrintTable(out, "Reporter",
               {SpecRow(s, &S::GetSlopeRangeSpecStrs, figure(v.GetSlope()), slopeFormat,
                        v.IsSlopeWithinSpec()),
                SpecRow(s, &S::GetThersholdSpecStrs, figure(v.GetThershold()), "%.0f",
                        v.IsThersholdWithinSpec()),
                SpecRow(s, &S::GetLinearitySpecStr, figure(v.GetLinearityCutOffVal()), "%.6f",
                        v.IsLinearityWithinSpec()),
                SpecRow(s, &S::GetDynamicRangeSpecStrs, figure(v.GetDynamicRange()), "%.2f",
                        v.IsDynamicRangeWithinSpec()),
                SpecRow(s, &S::GetAccuracySpecStrs, figure(v.GetAccuracy()), "%.2f",
                        v.IsAccuracyWithinSpec()),
                // Never computed, so never part of the verdict.
                {sensitivityLabel.str(), sensitivitySpec.str(), "NA", "not judged"}},
               StoredText<CReporterResultsTbl>(v));
}

void PrintReporterTable(std::ostream& out, const CReporterDisplayResult& r) {
    const CReporterSpecData& s = r.GetValidationSpecSet();
    const CReporterResults& stored = r.GetRecord();
    using S = CReporterSpecData;
    auto figure = [&](const CReporterResults::Figure& f) {
        return r.IsReporterDataValid() ? std::optional<double>(f.value) : std::nullopt;
    };
    const char* slopeFormat = s.GetSpecName() == "Spec 3.0" ? "%.4f" : "%.2f";
    // Older rows kept the sensitivity where newer ones keep the threshold.
    const bool sensitivity = r.IsSensitivityStatValid();
    PrintTable(out, "Reporter",
               {SpecRow(s, &S::GetSlopeRangeSpecStrs, figure(stored.GetSlope()), slopeFormat,
                        r.IsSlopeWithinSpec()),
                SpecRow(s, sensitivity ? &S::GetSensitivitySpecStrs : &S::GetThersholdSpecStrs,
                        figure(sensitivity ? stored.GetSensitivity() : stored.GetThershold()),
                        "%.0f", r.IsSensitivityThersholdWithinSpec()),
                SpecRow(s, &S::GetLinearitySpecStr, figure(stored.GetLinearity()), "%.6f",
                        r.IsLinearityWithinSpec()),
                SpecRow(s, &S::GetDynamicRangeSpecStrs, figure(stored.GetDynamicRange()), "%.2f",
                        r.IsDynamicRangeWithinSpec()),
                SpecRow(s, &S::GetAccuracySpecStrs, figure(stored.GetAccuracy()), "%.2f",
                        r.IsAccuracyWithinSpec())},
               r.GetResult());
}

void PrintClassifyTable(std::ostream& out, const CClassifyValidator& v) {
    const CClassifyRunInfo& run = v.GetClassifyRunInfo();
    const CClassifySpecData& s = v.GetValidationSpecSet();
    using S = CClassifySpecData;
    PrintTable(out, "Classify",
               {SpecRow(s, &S::GetBeadASpecStr, run.GetClassifyBeadAEfficiencyValue(), "%.1f",
                        v.IsBeadAPercentWithinSpec()),
                SpecRow(s, &S::GetBeadBSpecStr, run.GetClassifyBeadBEfficiencyValue(), "%.1f",
                        v.IsBeadBPercentWithinSpec()),
                SpecRow(s, &S::GetBeadCSpecStr, run.GetClassifyBeadCEfficiencyValue(), "%.1f",
                        v.IsBeadCPercentWithinSpec()),
                SpecRow(s, &S::GetBeadDSpecStr, run.GetClassifyBeadDEfficiencyValue(), "%.1f",
                        v.IsBeadDPercentWithinSpec()),
                SpecRow(s, &S::GetBeadESpecStr, run.GetClassifyBeadEEfficiencyValue(), "%.1f",
                        v.IsBeadEPercentWithinSpec()),
                SpecRow(s, &S::GetDDEfficiencySpecStr, run.GetDDEfficiencyVal(), "%.1f",
                        v.IsDDEfficiencyWithInSpec())},
               StoredText<CClassifyResultsTbl>(v));
}

void PrintFluidicsTable(std::ostream& out, const CFluidicsValidator& v) {
    PrintTable(
        out, "Fluidics",
        {SpecRow(v.GetValidationSpecSet(), &CFluidicsSpecData::GetCarryOverSpecString,
                 v.GetFluidicsRunInfo().GetCarryOverPercent(), "%.2f", v.IsCarryOverWithInSpec())},
        StoredText<CFluidicsResultsTbl>(v));
}

}  // namespace kxv::app
