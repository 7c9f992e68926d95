// The built-in specifications' values. Each revision is built on the one before: RevB changes
// RevA's low reporter part, RevC and RevD change the reporter parts, RevE the optics parts.
#include "specs/BuiltInSpecs.h"

#include <map>
#include <utility>

namespace {

using Range = std::pair<double, double>;

// Seven ranges, in the order MakeSet passes them to the optics constructor: DD median, CL1 median
// and %CV, CL2 median and %CV, RP1 median and %CV.
struct OpticsValues {
    Range ddMedian, cl1Median, cl1PercentCV, cl2Median, cl2PercentCV, rp1Median, rp1PercentCV;
};

// expected holds one value per well; the four scalars follow the reporter constructor's order.
struct ReporterValues {
    std::vector<double> expected;
    Range slope, dynamicRange;
    double linearityMin, sensitivityMax, thersholdMax, accuracyMin;
};

// Everything one variant, low or high, of one specification needs; classifyCutoffs maps region
// number to a percent.
struct VariantValues {
    OpticsValues optics;
    ReporterValues reporter;
    std::map<int, double> classifyCutoffs;
    double minDDEfficiency;
    double carryOverPercent;
};

// The low and high variants of one revision differ only in the RP1 median range.
OpticsValues RevAOptics(const Range& rp1Median) {
    // Shared by RevA to RevD; only rp1Median changes, taken from the Revision row.
    return {{4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, rp1Median, {4, 10}};
}
OpticsValues RevEOptics(const Range& rp1Median) {
    // Differs from RevAOptics only in the CL1 and CL2 median ranges.
    return {{4774, 6593}, {3134, 4067}, {2, 7}, {3190, 4142}, {3, 8}, rp1Median, {4, 10}};
}

// Seven entries each; RevE reuses kRevDExpected.
const std::vector<double> kRevAExpected{0, 0.33, 1.51, 16.6, 40, 119, 667};
const std::vector<double> kRevCExpected{0, 0.29, 1.2, 16.3, 42, 120, 655};
const std::vector<double> kRevDExpected{0, 0.17, 1.13, 12.7, 36.4, 103, 630};

// The high reporter's slope, dynamic range, sensitivity and threshold are the same for every
// revision; only the expected values vary.
ReporterValues HighReporter(const std::vector<double>& expected) {
    return {expected, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90};
}
// The low reporter takes its slope from the caller, because RevA's slope differs from the later
// revisions'.
ReporterValues LowReporter(const std::vector<double>& expected, const Range& slope) {
    return {expected, slope, {4.33, 4.45}, 0.995, 100, 6, 90};
}

// Five regions, matching the five beads CClassifySpecData requires; in ascending map order they
// become beads A to E.
const std::map<int, double> kRevClassify{{1, 80}, {4, 80}, {40, 80}, {54, 80}, {100, 80}};
constexpr double kMinDDEfficiency = 75;
constexpr double kCarryOverPercent = 4;

// One template serves both variants: Set picks the low or high set class, and the four parts are
// built from v as optics, reporter, classify and fluidics, each under the same name.
template <typename Set, typename Optics, typename Reporter, typename Classify, typename Fluidics>
std::unique_ptr<CValidationSpecSet> MakeSet(const CString& name, const VariantValues& v) {
    const OpticsValues& o = v.optics;
    const ReporterValues& r = v.reporter;
    return std::make_unique<Set>(Optics(name, o.ddMedian, o.cl1Median, o.cl1PercentCV, o.cl2Median,
                                        o.cl2PercentCV, o.rp1Median, o.rp1PercentCV),
                                 Reporter(name, r.expected, r.slope, r.dynamicRange, r.linearityMin,
                                          r.sensitivityMax, r.thersholdMax, r.accuracyMin),
                                 Classify(name, v.classifyCutoffs, v.minDDEfficiency),
                                 Fluidics(name, v.carryOverPercent));
}

std::unique_ptr<CValidationSpecSet> MakeLow(const CString& name, const VariantValues& v) {
    return MakeSet<CValidationLowSpecSet, COpticsLowSpecData, CReporterLowSpecData,
                   CClassifyLowSpecData, CFluidicsLowSpecData>(name, v);
}
std::unique_ptr<CValidationSpecSet> MakeHigh(const CString& name, const VariantValues& v) {
    return MakeSet<CValidationHighSpecSet, COpticsHighSpecData, CReporterHighSpecData,
                   CClassifyHighSpecData, CFluidicsHighSpecData>(name, v);
}

// Spec 3.0 has a high variant only: a blank and five wells; -1 marks the absent sixth well.
VariantValues Spec30Values(const Range& rp1Median) {
    // Its classify regions (34 to 77) differ from the revisions', but every cutoff is still 80.
    return {{{4774, 6593}, {3383, 4135}, {3, 7}, {3520, 4302}, {4, 8}, rp1Median, {5, 10}},
            {{0, 310, 2804, 38560, 105325, 235083, -1},
             {0.0593, 0.0799},
             {4.15, 4.28},
             0.995,
             200,
             23,
             90},
            {{34, 80}, {38, 80}, {54, 80}, {73, 80}, {77, 80}},
            kMinDDEfficiency,
            kCarryOverPercent};
}

// Optics and reporter are taken by value and moved in; classify cutoffs, DD efficiency and
// carry-over are the same for every revision.
VariantValues RevVariant(OpticsValues optics, ReporterValues reporter) {
    return {std::move(optics), std::move(reporter), kRevClassify, kMinDDEfficiency,
            kCarryOverPercent};
}

constexpr Range kHighRP1Median{15205, 18583};
constexpr Range kLowRP1Median{3509, 4290};
constexpr Range kRevELowRP1Median{3260, 4231};
constexpr Range kRevEHighRP1Median{14833, 19251};
constexpr Range kRevALowSlope{33.94, 39.42};
constexpr Range kLowSlope{32.08, 41.28};

// What tells the revisions apart: their optics, RP1 median ranges, expected values and low
// reporter slope.
struct Revision {
    const char* name;
    OpticsValues (*optics)(const Range& rp1Median);
    Range lowRP1Median, highRP1Median;
    // Points at one of the static expected vectors, which outlive the table.
    const std::vector<double>* expected;
    Range lowSlope;
};

// BuildBuiltInSpec searches this table in order; RevB differs from RevA only in the low slope.
const Revision kRevisions[] = {
    {"RevA", RevAOptics, kLowRP1Median, kHighRP1Median, &kRevAExpected, kRevALowSlope},
    {"RevB", RevAOptics, kLowRP1Median, kHighRP1Median, &kRevAExpected, kLowSlope},
    {"RevC", RevAOptics, kLowRP1Median, kHighRP1Median, &kRevCExpected, kLowSlope},
    {"RevD", RevAOptics, kLowRP1Median, kHighRP1Median, &kRevDExpected, kLowSlope},
    {"RevE", RevEOptics, kRevELowRP1Median, kRevEHighRP1Median, &kRevDExpected, kLowSlope},
};

}  // namespace

const std::vector<CString>& GetBuiltInSpecNames() {
    // Built once on the first call and returned by reference; the newest revision comes first.
    static const std::vector<CString> names{"RevE", "RevD", "RevC", "RevB", "RevA", "Spec 3.0"};
    return names;
}

bool BuildBuiltInSpec(const CString& name, std::unique_ptr<CValidationSpecSet>& low,
                      std::unique_ptr<CValidationSpecSet>& high) {
    // Spec 3.0 is checked before the table because it has no Revision row; low is reset so that an
    // earlier low set held by the caller does not remain.
    if (name == "Spec 3.0") {
        low.reset();
        high = MakeHigh(name, Spec30Values(kHighRP1Median));
        return true;
    }

    for (const Revision& revision : kRevisions) {
        if (name == revision.name) {
            // For "RevE" the low set gets RevEOptics(kRevELowRP1Median) with
            // LowReporter(kRevDExpected, kLowSlope), and the high set gets
            // RevEOptics(kRevEHighRP1Median) with HighReporter(kRevDExpected).
            low = MakeLow(name, RevVariant(revision.optics(revision.lowRP1Median),
                                           LowReporter(*revision.expected, revision.lowSlope)));
            high = MakeHigh(name, RevVariant(revision.optics(revision.highRP1Median),
                                             HighReporter(*revision.expected)));
            return true;
        }
    }
    // No name matched, so neither pointer was assigned.
    return false;
}
