// Per-procedure JSON writers shared by the subcommands that print judged results.
#include "app/ProcedureJson.h"

#include <cmath>
#include <iterator>

namespace kxv::app {

namespace {

using nlohmann::json;

json Number(double value) {
    return JsonNumber(value);
}

json JudgedValue(double value, bool within) {
    return {{"value", Number(value)}, {"within", within}};
}

json LabelledValue(double value, bool within, const COpticsSpecData& spec,
                   void (COpticsSpecData::*texts)(CString&, CString&) const) {
    CString label;
    CString range;
    (spec.*texts)(label, range);
    json entry = JudgedValue(value, within);
    entry["label"] = label.str();
    entry["spec"] = range.str();
    return entry;
}

}  // namespace

json JsonNumber(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

json OpticsJson(const COptValidator& v) {
    const COpticalRunInfo& run = v.GetOpticalRunInfo();
    const COpticsSpecData& spec = v.GetValidationSpecSet();
    return {
        {"result_code", static_cast<int>(run.GetResult())},
        {"passed", v.IsResultsPassed()},
        {"dd_median", LabelledValue(run.GetDDMedian(), v.IsDDMedianWithinSpec(), spec,
                                    &COpticsSpecData::GetDDMedianSpecStr)},
        {"cl1_median", LabelledValue(run.GetCL1Median(), v.IsCL1MedianWithinSpec(), spec,
                                     &COpticsSpecData::GetCL1MedianSpecStr)},
        {"cl1_cv", LabelledValue(run.GetCL1CVPercentage(), v.IsCL1PercentCVWithinSpec(), spec,
                                 &COpticsSpecData::GetCL1PrecentCVSpecStr)},
        {"cl2_median", LabelledValue(run.GetCL2Median(), v.IsCL2MedianWithinSpec(), spec,
                                     &COpticsSpecData::GetCL2MedianSpecStr)},
        {"cl2_cv", LabelledValue(run.GetCL2CVPercentage(), v.IsCL2PercentCVWithinSpec(), spec,
                                 &COpticsSpecData::GetCL2PrecentCVSpecStr)},
        {"rp1_median", LabelledValue(run.GetRPMedian(), v.IsRP1MedianWithinSpec(), spec,
                                     &COpticsSpecData::GetRP1MedianSpecStr)},
        {"rp1_cv", LabelledValue(run.GetRP1CVPercentage(), v.IsRP1PercentCVWithinSpec(), spec,
                                 &COpticsSpecData::GetRP1PrecentCVSpecStr)},
    };
}

json ReporterJson(const CRptValidator& v) {
    json predicted = json::array();
    for (double value : v.GetPredicted()) {
        predicted.push_back(Number(value));
    }
    return {
        {"result_code", static_cast<int>(v.GetReporterRunInfo().GetResult())},
        {"passed", v.IsResultsPassed()},
        {"valid", v.IsReporterDataValid()},
        {"slope", Number(v.GetSlope())},
        {"threshold", Number(v.GetThershold())},
        {"linearity", Number(v.GetLinearityCutOffVal())},
        {"dynamic_range", Number(v.GetDynamicRange())},
        {"accuracy", Number(v.GetAccuracy())},
        {"sensitivity", Number(v.GetSensitivity())},
        {"within",
         {{"slope", v.IsSlopeWithinSpec()},
          {"threshold", v.IsThersholdWithinSpec()},
          {"linearity", v.IsLinearityWithinSpec()},
          {"dynamic_range", v.IsDynamicRangeWithinSpec()},
          {"accuracy", v.IsAccuracyWithinSpec()},
          {"sensitivity", v.IsSensitivityWithinSpec()}}},
        {"predicted", predicted},
    };
}

json ClassifyJson(const CClassifyValidator& v) {
    const CClassifyRunInfo& run = v.GetClassifyRunInfo();
    const std::map<int, double>& regions = run.GetRegionEfficiencyValues();
    const bool within[] = {v.IsBeadAPercentWithinSpec(), v.IsBeadBPercentWithinSpec(),
                           v.IsBeadCPercentWithinSpec(), v.IsBeadDPercentWithinSpec(),
                           v.IsBeadEPercentWithinSpec()};
    const double values[] = {
        run.GetClassifyBeadAEfficiencyValue(), run.GetClassifyBeadBEfficiencyValue(),
        run.GetClassifyBeadCEfficiencyValue(), run.GetClassifyBeadDEfficiencyValue(),
        run.GetClassifyBeadEEfficiencyValue()};
    json beads = json::array();
    for (std::size_t rank = 0; rank < 5; ++rank) {
        // The run's own region of that rank, as the results store keeps it; 0 when absent.
        const int region =
            rank < regions.size() ? std::next(regions.begin(), static_cast<long>(rank))->first : 0;
        beads.push_back(
            {{"region", region}, {"value", Number(values[rank])}, {"within", within[rank]}});
    }
    return {
        {"result_code", static_cast<int>(run.GetResult())},
        {"passed", v.IsResultsPassed()},
        {"beads", beads},
        {"dd_efficiency", JudgedValue(run.GetDDEfficiencyVal(), v.IsDDEfficiencyWithInSpec())},
    };
}

json FluidicsJson(const CFluidicsValidator& v) {
    const CFluidicsRunInfo& run = v.GetFluidicsRunInfo();
    return {
        {"result_code", static_cast<int>(run.GetFluidicsResult())},
        {"passed", v.IsCarryOverWithInSpec()},
        {"carry_over", JudgedValue(run.GetCarryOverPercent(), v.IsCarryOverWithInSpec())},
    };
}

}  // namespace kxv::app
