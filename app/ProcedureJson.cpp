// Per-procedure JSON writers shared by the subcommands that print judged results.
#include "app/ProcedureJson.h"

#include <cmath>
#include <iterator>

#include "validators/Criteria.h"

namespace kxv::app {

namespace {

using nlohmann::json;

// Every figure in these objects goes through this, so NaN and the infinities come out as null.
json Number(double value) {
    return JsonNumber(value);
}

// The shape shared by judged figures: {"value": number or null, "within": verdict}.
json JudgedValue(double value, bool within) {
    return {{"value", Number(value)}, {"within", within}};
}

// The criterion's key within its procedure: "rp1_cv" of "optics.rp1_cv".
std::string Name(const char* key) {
    // When the key has no '.', find gives npos and npos + 1 wraps to 0, so the key comes back
    // whole.
    const std::string text = key;
    return text.substr(text.find('.') + 1);
}

}  // namespace

// For example, 2.5 stays 2.5, while NaN or infinity becomes null.
json JsonNumber(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// For each optics criterion, a member-function pointer on the spec set fills the label and range
// texts, and the figure and verdict come from the validator. The entry is stored under the
// criterion's short name.
json OpticsJson(const COptValidator& v) {
    const COpticsSpecData& spec = v.GetValidationSpecSet();
    json out = {{"result_code", static_cast<int>(v.GetOpticalRunInfo().GetResult())},
                {"passed", v.IsResultsPassed()}};
    for (const kxv::criteria::OpticsCriterion& c : kxv::criteria::OpticsCriteria()) {
        CString label;
        CString range;
        (spec.*c.texts)(label, range);
        json entry = JudgedValue(c.value(v), (v.*c.verdict)());
        entry["label"] = label.str();
        entry["spec"] = range.str();
        out[Name(c.key)] = entry;
    }
    return out;
}

// The figures sit flat at the top level, while their verdicts are added into the "within" object
// that already holds the sensitivity verdict. Each predicted value passes through Number.
json ReporterJson(const CRptValidator& v) {
    json predicted = json::array();
    for (double value : v.GetPredicted()) {
        predicted.push_back(Number(value));
    }
    json out = {
        {"result_code", static_cast<int>(v.GetReporterRunInfo().GetResult())},
        {"passed", v.IsResultsPassed()},
        {"valid", v.IsReporterDataValid()},
        {"sensitivity", Number(v.GetSensitivity())},
        {"within", {{"sensitivity", v.IsSensitivityWithinSpec()}}},
        {"predicted", predicted},
    };
    for (const kxv::criteria::ReporterCriterion& c : kxv::criteria::ReporterCriteria()) {
        out[Name(c.key)] = Number(c.value(v));
        out["within"][Name(c.key)] = (v.*c.verdict)();
    }
    return out;
}

// The rfind(..., 0) test matches the "bead_" prefix. Other criteria become {value, within}
// entries. Each bead criterion takes the current size of beads as its rank, so the nth one pairs
// with the nth region key in ascending order. With regions {12, 18, 25} and five bead criteria,
// the regions read 12, 18, 25, 0, 0.
json ClassifyJson(const CClassifyValidator& v) {
    const std::map<int, double>& regions = v.GetClassifyRunInfo().GetRegionEfficiencyValues();
    json out = {{"result_code", static_cast<int>(v.GetClassifyRunInfo().GetResult())},
                {"passed", v.IsResultsPassed()},
                {"beads", json::array()}};
    for (const kxv::criteria::ClassifyCriterion& c : kxv::criteria::ClassifyCriteria()) {
        const std::string name = Name(c.key);
        if (name.rfind("bead_", 0) != 0) {
            out[name] = JudgedValue(c.value(v), (v.*c.verdict)());
            continue;
        }
        // The run's own region of that rank, as the results store keeps it; 0 when absent.
        const std::size_t rank = out["beads"].size();
        const int region =
            rank < regions.size() ? std::next(regions.begin(), static_cast<long>(rank))->first : 0;
        out["beads"].push_back(
            {{"region", region}, {"value", Number(c.value(v))}, {"within", (v.*c.verdict)()}});
    }
    return out;
}

// Here passed comes from the carry-over verdict, not IsResultsPassed, and result_code comes from
// GetFluidicsResult.
json FluidicsJson(const CFluidicsValidator& v) {
    json out = {{"result_code", static_cast<int>(v.GetFluidicsRunInfo().GetFluidicsResult())},
                {"passed", v.IsCarryOverWithInSpec()}};
    for (const kxv::criteria::FluidicsCriterion& c : kxv::criteria::FluidicsCriteria()) {
        out[Name(c.key)] = JudgedValue(c.value(v), (v.*c.verdict)());
    }
    return out;
}

}  // namespace kxv::app
