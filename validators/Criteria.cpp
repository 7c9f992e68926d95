// The criteria tables of the four procedures.
#include "validators/Criteria.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kxv::criteria {

namespace {

// Has the shape int(*)(const Spec&) that a criterion's decimals field takes, so a criterion whose
// decimals never change can share the slot with SlopeDecimals. The spec is ignored and N is
// returned.
template <int N, typename Spec>
int Fixed(const Spec&) {
    return N;
}

// Turns a specification's pair into a closed range, with both ends inclusive. For example, {4774,
// 6593} admits 4774 and 6593 themselves.
Limits Between(const std::pair<double, double>& range) {
    return {Limit{range.first, true}, Limit{range.second, true}};
}
// Sets only a lower limit. The missing upper limit means no check on that side in trend::IsWithin.
Limits Above(double value, bool inclusive) {
    return {Limit{value, inclusive}, std::nullopt};
}
// Sets only an upper limit, mirroring Above.
Limits Below(double value, bool inclusive) {
    return {std::nullopt, Limit{value, inclusive}};
}

// ---- Optics: each value against its closed range ----

using O = COpticsSpecData;
using OV = COptValidator;

// The range getter is a template argument, so each instantiation is a plain function that fits the
// judge slot with no captured state. The verdict comes from the validator's own static IsWithin,
// so a charted value is judged exactly as a run is.
template <const O::Range& (O::*range)() const>
bool OpticsJudge(const O& spec, double value) {
    return OV::IsWithin(value, (spec.*range)());
}
// Gives the same range as OpticsJudge, as closed limits for charts. Once LimitsIn binds a judge,
// the judge rather than these limits decides.
template <const O::Range& (O::*range)() const>
Limits OpticsLimits(const O& spec) {
    return Between((spec.*range)());
}

// Builds one optics row with fixed decimals. The lambda is captureless, so it converts to the
// value function pointer. The stored columns live in "OpticalResults", with minusOneMarks true, so
// a stored -1 there reads as not reported.
#define KXV_OPTICS(key, name, decimals, texts, getter, verdict, range, column, within) \
    OpticsCriterion {                                                                  \
        key, name, &Fixed<decimals, O>, &O::texts,                                     \
            [](const OV& v) { return v.GetOpticalRunInfo().getter(); }, &OV::verdict,  \
            &OpticsJudge<&O::range>, &OpticsLimits<&O::range>, {                       \
            "OpticalResults", column, within, "Result", true                           \
        }                                                                              \
    }

// ---- Reporter: the computed figures ----

using R = CReporterSpecData;
using RV = CRptValidator;

// The slope of a specification in MESF of thousands needs four decimals.
int SlopeDecimals(const R& spec) {
    // Compares the whole name exactly, so any other name, including an empty one, gets 2 decimals.
    return spec.GetSpecName() == "Spec 3.0" ? 4 : 2;
}

// Reporter rows share the table and result column. minusOneMarks is false here, so a stored -1 is
// not treated as a "not reported" marker.
Stored ReporterColumn(const char* column, const char* within) {
    return {"ReporterResults", column, within, "Result", false};
}

// ---- Classify: the five beads by rank, then the doublet discrimination ----

using C = CClassifySpecData;
using CV = CClassifyValidator;

// Uses the same template-argument technique as OpticsJudge, here over a single cutoff, through the
// validator's static IsBeadWithin.
template <double (C::*cutoff)() const>
bool BeadJudge(const C& spec, double value) {
    return CV::IsBeadWithin(value, (spec.*cutoff)());
}
// Shows the cutoff as an exclusive lower limit for charts. The bound judge, not this
// inclusiveness, decides once limits are bound.
template <double (C::*cutoff)() const>
Limits BeadLimits(const C& spec) {
    return Above((spec.*cutoff)(), false);
}

// Like KXV_OPTICS, but every bead shows 1 decimal and is stored in "ClassifyResults" with a
// verdict column.
#define KXV_BEAD(key, name, texts, getter, verdict, cutoff, column, within)            \
    ClassifyCriterion {                                                                \
        key, name, &Fixed<1, C>, &C::texts,                                            \
            [](const CV& v) { return v.GetClassifyRunInfo().getter(); }, &CV::verdict, \
            &BeadJudge<&C::cutoff>, &BeadLimits<&C::cutoff>, {                         \
            "ClassifyResults", column, within, "Result", true                          \
        }                                                                              \
    }

using F = CFluidicsSpecData;
using FV = CFluidicsValidator;

// The text must parse from its first character (end moved), be consumed entirely (*end is the
// terminator) and give back exactly value. For example, "4.19" fails for 4.18798, while "4.18798"
// passes.
bool ReadsAs(const std::string& text, double value) {
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && read == value;
}

// The table is taken by reference to the function-local static, so the index stored in the
// AnyCriterion selects the row it was built from.
template <typename Spec, typename Validator>
std::optional<Limits> LimitsIn(const std::vector<Criterion<Spec, Validator>>& table,
                               const Spec* spec, const AnyCriterion& any) {
    // Returns none when the set has no specification for this procedure, so callers can tell
    // "unknown" apart from "no limits".
    if (spec == nullptr) {
        return std::nullopt;
    }
    const Criterion<Spec, Validator>& criterion = table[any.index];
    Limits limits = criterion.limits(*spec);
    // The judge may outlive the set it came from, so it works on its own clone. The shared_ptr
    // takes ownership of the clone, and because it is copyable the std::function holding the
    // lambda stays copyable.
    const std::shared_ptr<const Spec> copy(spec->Clone());
    limits.judge = [copy, judge = criterion.judge](double value) { return judge(*copy, value); };
    return limits;
}

// Judges one value now against the set's specification, without building or copying Limits. It
// gives none when the set lacks the procedure's part.
template <typename Spec, typename Validator>
std::optional<bool> JudgeIn(const std::vector<Criterion<Spec, Validator>>& table, const Spec* spec,
                            const AnyCriterion& any, double value) {
    if (spec == nullptr) {
        return std::nullopt;
    }
    return table[any.index].judge(*spec, value);
}

}  // namespace

// Built once on first call and never changed afterwards, so references and pointers into it stay
// valid for the life of the program. Row order is print order.
const std::vector<OpticsCriterion>& OpticsCriteria() {
    static const std::vector<OpticsCriterion> table = {
        KXV_OPTICS("optics.dd_median", "DD Median", 0, GetDDMedianSpecStr, GetDDMedian,
                   IsDDMedianWithinSpec, GetDDMedianRange, "DDMedian", "DDMedianInRange"),
        KXV_OPTICS("optics.cl1_median", "CL1 Median", 0, GetCL1MedianSpecStr, GetCL1Median,
                   IsCL1MedianWithinSpec, GetCL1MedianRange, "CL1Median", "CL1MedianInRange"),
        KXV_OPTICS("optics.cl1_cv", "CL1 CV %", 2, GetCL1PrecentCVSpecStr, GetCL1CVPercentage,
                   IsCL1PercentCVWithinSpec, GetCL1PercentCVRange, "CL1CVVal", "CL1CVValInRange"),
        KXV_OPTICS("optics.cl2_median", "CL2 Median", 0, GetCL2MedianSpecStr, GetCL2Median,
                   IsCL2MedianWithinSpec, GetCL2MedianRange, "CL2Median", "CL2MedianInRange"),
        KXV_OPTICS("optics.cl2_cv", "CL2 CV %", 2, GetCL2PrecentCVSpecStr, GetCL2CVPercentage,
                   IsCL2PercentCVWithinSpec, GetCL2PercentCVRange, "CL2CVVal", "CL2CVVaInRange"),
        KXV_OPTICS("optics.rp1_median", "RP1 Median", 0, GetRP1MedianSpecStr, GetRPMedian,
                   IsRP1MedianWithinSpec, GetRP1MedianRange, "RP1Median", "RP1MedianInRange"),
        KXV_OPTICS("optics.rp1_cv", "RP1 CV %", 2, GetRP1PrecentCVSpecStr, GetRP1CVPercentage,
                   IsRP1PercentCVWithinSpec, GetRP1PercentCVRange, "RP1CVVal", "RP1CVValInRange"),
    };
    return table;
}

// Each row uses the validator's own static comparison as its judge. The slope and dynamic range
// are closed ranges, the threshold an exclusive maximum, and linearity and accuracy exclusive
// minimums.
const std::vector<ReporterCriterion>& ReporterCriteria() {
    static const std::vector<ReporterCriterion> table = {
        {"reporter.slope", "Slope", &SlopeDecimals, &R::GetSlopeRangeSpecStrs,
         [](const RV& v) { return v.GetSlope(); }, &RV::IsSlopeWithinSpec, &RV::IsSlopeWithin,
         [](const R& s) { return Between(s.GetValidSlopeRange()); },
         ReporterColumn("SlopeRangeVal", "SlopeValInRange")},
        {"reporter.threshold", "Threshold", &Fixed<0, R>, &R::GetThersholdSpecStrs,
         [](const RV& v) { return v.GetThershold(); }, &RV::IsThersholdWithinSpec,
         &RV::IsThersholdWithin, [](const R& s) { return Below(s.GetThersholdMaxCutoff(), false); },
         ReporterColumn("Thershold", "ThersholdInRange")},
        {"reporter.linearity", "Linearity", &Fixed<6, R>, &R::GetLinearitySpecStr,
         [](const RV& v) { return v.GetLinearityCutOffVal(); }, &RV::IsLinearityWithinSpec,
         &RV::IsLinearityWithin, [](const R& s) { return Above(s.GetLinearityMinCutoff(), false); },
         ReporterColumn("LinearityCutOffVal", "LinearityCutOffValInRange")},
        {"reporter.dynamic_range", "Dynamic Range", &Fixed<2, R>, &R::GetDynamicRangeSpecStrs,
         [](const RV& v) { return v.GetDynamicRange(); }, &RV::IsDynamicRangeWithinSpec,
         &RV::IsDynamicRangeWithin, [](const R& s) { return Between(s.GetValidDynamicRange()); },
         ReporterColumn("DynamicRangeVal", "DynamicRangeInRange")},
        {"reporter.accuracy", "Accuracy %", &Fixed<2, R>, &R::GetAccuracySpecStrs,
         [](const RV& v) { return v.GetAccuracy(); }, &RV::IsAccuracyWithinSpec,
         &RV::IsAccuracyWithin,
         [](const R& s) { return Above(s.GetAccuracyPercentMinCutoff(), false); },
         ReporterColumn("accuracyMinCutOff", "accuracyMinCutOffInRange")},
    };
    return table;
}

// Looks up rows by key in the listing order given here, not table order. A key absent from the
// table is skipped, and a key matching two rows would be added twice.
const std::vector<const ReporterCriterion*>& ReporterListCriteria() {
    static const std::vector<const ReporterCriterion*> list = [] {
        std::vector<const ReporterCriterion*> found;
        for (const char* key : {"reporter.dynamic_range", "reporter.linearity", "reporter.slope",
                                "reporter.accuracy", "reporter.threshold"}) {
            for (const ReporterCriterion& c : ReporterCriteria()) {
                if (std::string(c.key) == key) {
                    // Pointing into the static table is sound because ReporterCriteria's vector is
                    // never resized.
                    found.push_back(&c);
                }
            }
        }
        return found;
    }();
    return list;
}

// Beads A to E judge against an exclusive cutoff. DD efficiency is the only row here with an
// inclusive minimum and no stored verdict column (withinColumn null).
const std::vector<ClassifyCriterion>& ClassifyCriteria() {
    // Beads A to E are kept in the columns of the regions of the first layout.
    static const std::vector<ClassifyCriterion> table = {
        KXV_BEAD("classify.bead_a", "Bead A %", GetBeadASpecStr, GetClassifyBeadAEfficiencyValue,
                 IsBeadAPercentWithinSpec, GetMinPercentCutoffBeadA, "Region34PercentVal",
                 "Region34ValInRange"),
        KXV_BEAD("classify.bead_b", "Bead B %", GetBeadBSpecStr, GetClassifyBeadBEfficiencyValue,
                 IsBeadBPercentWithinSpec, GetMinPercentCutoffBeadB, "Region38PercentVal",
                 "Region38ValInRange"),
        KXV_BEAD("classify.bead_c", "Bead C %", GetBeadCSpecStr, GetClassifyBeadCEfficiencyValue,
                 IsBeadCPercentWithinSpec, GetMinPercentCutoffBeadC, "Region54PercentVal",
                 "Region54ValInRange"),
        KXV_BEAD("classify.bead_d", "Bead D %", GetBeadDSpecStr, GetClassifyBeadDEfficiencyValue,
                 IsBeadDPercentWithinSpec, GetMinPercentCutoffBeadD, "Region73PercentVal",
                 "Region73ValInRange"),
        KXV_BEAD("classify.bead_e", "Bead E %", GetBeadESpecStr, GetClassifyBeadEEfficiencyValue,
                 IsBeadEPercentWithinSpec, GetMinPercentCutoffBeadE, "Region77PercentVal",
                 "Region77ValInRange"),
        {"classify.dd_efficiency",
         "DD Efficiency %",
         &Fixed<1, C>,
         &C::GetDDEfficiencySpecStr,
         [](const CV& v) { return v.GetClassifyRunInfo().GetDDEfficiencyVal(); },
         &CV::IsDDEfficiencyWithInSpec,
         &CV::IsDDEfficiencyWithin,
         [](const C& s) { return Above(s.GetMinPercentDDEfficiency(), true); },
         {"ClassifyResults", "DDEfficiency", nullptr, "Result", true}},
    };
    return table;
}

// Carry-over is judged against an inclusive maximum. Its run result is read from "enumResult"
// rather than "Result".
const std::vector<FluidicsCriterion>& FluidicsCriteria() {
    static const std::vector<FluidicsCriterion> table = {
        {"fluidics.carry_over",
         "Carry-over %",
         &Fixed<2, F>,
         &F::GetCarryOverSpecString,
         [](const FV& v) { return v.GetFluidicsRunInfo().GetCarryOverPercent(); },
         &FV::IsCarryOverWithInSpec,
         &FV::IsCarryOverWithin,
         [](const F& s) { return Below(s.GetCarryOverPercentVal(), true); },
         {"FluidicsResults", "carryoverPercentVal", nullptr, "enumResult", true}},
    };
    return table;
}

// Flattens the four tables in the order optics, reporter, classify, fluidics. The lambdas capture
// nothing, so they decay to the plain function pointers AnyCriterion holds. Each lambda finds its
// row through any.index, which is the position i recorded here.
const std::vector<AnyCriterion>& AllCriteria() {
    static const std::vector<AnyCriterion> all = [] {
        std::vector<AnyCriterion> list;
        for (std::size_t i = 0; i < OpticsCriteria().size(); ++i) {
            const OpticsCriterion& c = OpticsCriteria()[i];
            // Copies key, name and stored from the row, so the two lists always agree on them.
            list.push_back({c.key, c.name, Procedure::Optics, c.stored,
                            [](const CValidationSpecSet& set, const AnyCriterion& any) {
                                return LimitsIn(OpticsCriteria(), set.GetOpticsSpecData(), any);
                            },
                            [](const CValidationSpecSet& set, const AnyCriterion& any, double v) {
                                return JudgeIn(OpticsCriteria(), set.GetOpticsSpecData(), any, v);
                            },
                            i});
        }
        for (std::size_t i = 0; i < ReporterCriteria().size(); ++i) {
            const ReporterCriterion& c = ReporterCriteria()[i];
            list.push_back({c.key, c.name, Procedure::Reporter, c.stored,
                            [](const CValidationSpecSet& set, const AnyCriterion& any) {
                                return LimitsIn(ReporterCriteria(), set.GetReporterSpecData(), any);
                            },
                            [](const CValidationSpecSet& set, const AnyCriterion& any, double v) {
                                return JudgeIn(ReporterCriteria(), set.GetReporterSpecData(), any,
                                               v);
                            },
                            i});
        }
        for (std::size_t i = 0; i < ClassifyCriteria().size(); ++i) {
            const ClassifyCriterion& c = ClassifyCriteria()[i];
            list.push_back({c.key, c.name, Procedure::Classify, c.stored,
                            [](const CValidationSpecSet& set, const AnyCriterion& any) {
                                return LimitsIn(ClassifyCriteria(), set.GetClassifySpecData(), any);
                            },
                            [](const CValidationSpecSet& set, const AnyCriterion& any, double v) {
                                return JudgeIn(ClassifyCriteria(), set.GetClassifySpecData(), any,
                                               v);
                            },
                            i});
        }
        for (std::size_t i = 0; i < FluidicsCriteria().size(); ++i) {
            const FluidicsCriterion& c = FluidicsCriteria()[i];
            list.push_back({c.key, c.name, Procedure::Fluidics, c.stored,
                            [](const CValidationSpecSet& set, const AnyCriterion& any) {
                                return LimitsIn(FluidicsCriteria(), set.GetFluidicsSpecData(), any);
                            },
                            [](const CValidationSpecSet& set, const AnyCriterion& any, double v) {
                                return JudgeIn(FluidicsCriteria(), set.GetFluidicsSpecData(), any,
                                               v);
                            },
                            i});
        }
        return list;
    }();
    return all;
}

// Linear scan comparing keys, not display names. It returns the first match, as a pointer that
// stays valid for the program's life, or null for an unknown key, including an empty one.
const AnyCriterion* FindCriterion(const std::string& key) {
    for (const AnyCriterion& criterion : AllCriteria()) {
        if (key == criterion.key) {
            return &criterion;
        }
    }
    return nullptr;
}

std::string ValueText(double value, int decimals, bool within) {
    // Only an exact -1.0 becomes "NA", whatever the criterion's minusOneMarks says. A NaN is
    // caught next, before formatting, because it would otherwise print as "nan" and never read
    // back.
    if (value == -1.0) {
        return "NA";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    char text[400];
    // Formats with the criterion's decimals. For example, 4.18798 with 2 decimals gives "4.19".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return JudgedText(value, text, within);
}

std::string JudgedText(double value, const std::string& rounded, bool within) {
    // A value within its limits is shown rounded even if that loses digits. An out-of-limits value
    // keeps rounded only when it already reads back exactly, as 4.5 formatted "4.50" does.
    if (within || ReadsAs(rounded, value)) {
        return rounded;
    }
    // 17 significant digits read back as any double.
    char text[32];
    // Tries the shortest precision first. For 4.18798 it tries "4", "4.2", "4.19", "4.188",
    // "4.1880" and then stops at "4.18798", the first that reads back. If no precision matches,
    // text keeps the 17-digit form from the last pass.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (ReadsAs(text, value)) {
            break;
        }
    }
    return text;
}

}  // namespace kxv::criteria
