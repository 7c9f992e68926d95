// The built-in specifications: every value of every variant, and the names they come in.
#include <gtest/gtest.h>

#include "specs/BuiltInSpecs.h"

namespace {

using Range = std::pair<double, double>;

// One expected optics specification per row; type 0 selects the low set and 1 the high set, as
// Variant does. Each Range is compared with ==, so both limits must match exactly.
struct OpticsRow {
    const char* name;
    int type;
    Range dd, cl1, cl1CV, cl2, cl2CV, rp1, rp1CV;
};

// Spec 3.0 appears only with type 1, because it has no low variant. For RevA to RevD, the high and
// low rows differ only in the RP1 median: 15205 - 18583 for high against 3509 - 4290 for low. RevE
// has its own CL1, CL2 and RP1 median ranges. ClassifyAndFluidicsValues walks this same table.
const OpticsRow kOptics[] = {
    {"Spec 3.0",
     1,
     {4774, 6593},
     {3383, 4135},
     {3, 7},
     {3520, 4302},
     {4, 8},
     {15205, 18583},
     {5, 10}},
    {"RevA", 1, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {15205, 18583}, {4, 10}},
    {"RevB", 1, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {15205, 18583}, {4, 10}},
    {"RevC", 1, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {15205, 18583}, {4, 10}},
    {"RevD", 1, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {15205, 18583}, {4, 10}},
    {"RevA", 0, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {3509, 4290}, {4, 10}},
    {"RevB", 0, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {3509, 4290}, {4, 10}},
    {"RevC", 0, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {3509, 4290}, {4, 10}},
    {"RevD", 0, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8}, {3509, 4290}, {4, 10}},
    {"RevE", 1, {4774, 6593}, {3134, 4067}, {2, 7}, {3190, 4142}, {3, 8}, {14833, 19251}, {4, 10}},
    {"RevE", 0, {4774, 6593}, {3134, 4067}, {2, 7}, {3190, 4142}, {3, 8}, {3260, 4231}, {4, 10}},
};

// One expected reporter specification. `expected` is the list that GetExpected must return,
// element for element, in the same order.
struct ReporterRow {
    const char* name;
    int type;
    std::vector<double> expected;
    Range slope, dynamicRange;
    double linearity, sensitivity, threshold, accuracy;
};

// These are shared expected lists: RevA and RevB use kA, RevC uses kC, and RevD and RevE use kD,
// for both the low and high variants.
const std::vector<double> kA{0, 0.33, 1.51, 16.6, 40, 119, 667};
const std::vector<double> kC{0, 0.29, 1.2, 16.3, 42, 120, 655};
const std::vector<double> kD{0, 0.17, 1.13, 12.7, 36.4, 103, 630};

// Spec 3.0 has its own expected list ending in -1 and a slope of 0.0593 - 0.0799. Every revision's
// high row uses 127.3 - 207. Low rows carry sensitivity 100 and threshold 6, where high rows carry
// 200 and 20. RevA low alone keeps the narrower slope 33.94 - 39.42.
const ReporterRow kReporter[] = {
    {"Spec 3.0",
     1,
     {0, 310, 2804, 38560, 105325, 235083, -1},
     {0.0593, 0.0799},
     {4.15, 4.28},
     0.995,
     200,
     23,
     90},
    {"RevA", 1, kA, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90},
    {"RevB", 1, kA, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90},
    {"RevA", 0, kA, {33.94, 39.42}, {4.33, 4.45}, 0.995, 100, 6, 90},
    {"RevB", 0, kA, {32.08, 41.28}, {4.33, 4.45}, 0.995, 100, 6, 90},
    {"RevC", 1, kC, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90},
    {"RevC", 0, kC, {32.08, 41.28}, {4.33, 4.45}, 0.995, 100, 6, 90},
    {"RevD", 1, kD, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90},
    {"RevE", 1, kD, {127.3, 207}, {4.19, 4.39}, 0.995, 200, 20, 90},
    {"RevD", 0, kD, {32.08, 41.28}, {4.33, 4.45}, 0.995, 100, 6, 90},
    {"RevE", 0, kD, {32.08, 41.28}, {4.33, 4.45}, 0.995, 100, 6, 90},
};

// Builds both sets for the name and hands back the low one for type 0 and the high one for any
// other type; the other set is destroyed on return. A refused name only records a failure here and
// does not stop the test, so callers assert that the result is non-null before dereferencing it.
std::unique_ptr<CValidationSpecSet> Variant(const CString& name, int type) {
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
    EXPECT_TRUE(BuildBuiltInSpec(name, low, high)) << name;
    return type == 0 ? std::move(low) : std::move(high);
}

// Name and type are streamed into failure messages, so a mismatch tells which variant broke. This
// matters because most names occur twice in the table.
TEST(BuiltInSpecsTest, OpticsValues) {
    for (const OpticsRow& row : kOptics) {
        const auto set = Variant(row.name, row.type);
        ASSERT_NE(set, nullptr) << row.name << " " << row.type;
        const COpticsSpecData& o = *set->GetOpticsSpecData();
        EXPECT_EQ(o.GetSpecType(), row.type);
        EXPECT_EQ(o.GetSpecName(), row.name);
        EXPECT_EQ(o.GetDDMedianRange(), row.dd) << row.name;
        EXPECT_EQ(o.GetCL1MedianRange(), row.cl1) << row.name;
        EXPECT_EQ(o.GetCL1PercentCVRange(), row.cl1CV) << row.name;
        EXPECT_EQ(o.GetCL2MedianRange(), row.cl2) << row.name;
        EXPECT_EQ(o.GetCL2PercentCVRange(), row.cl2CV) << row.name;
        EXPECT_EQ(o.GetRP1MedianRange(), row.rp1) << row.name << " " << row.type;
        EXPECT_EQ(o.GetRP1PercentCVRange(), row.rp1CV) << row.name;
    }
}

TEST(BuiltInSpecsTest, ReporterValues) {
    for (const ReporterRow& row : kReporter) {
        const auto set = Variant(row.name, row.type);
        ASSERT_NE(set, nullptr);
        const CReporterSpecData& r = *set->GetReporterSpecData();
        EXPECT_EQ(r.GetSpecType(), row.type);
        EXPECT_EQ(r.GetSpecName(), row.name);
        EXPECT_EQ(r.GetExpected(), row.expected) << row.name << " " << row.type;
        EXPECT_EQ(r.GetValidSlopeRange(), row.slope) << row.name << " " << row.type;
        EXPECT_EQ(r.GetValidDynamicRange(), row.dynamicRange) << row.name;
        EXPECT_EQ(r.GetLinearityMinCutoff(), row.linearity);
        EXPECT_EQ(r.GetSensitivityMaxCutoff(), row.sensitivity) << row.name;
        EXPECT_EQ(r.GetThersholdMaxCutoff(), row.threshold) << row.name;
        EXPECT_EQ(r.GetAccuracyPercentMinCutoff(), row.accuracy);
    }
}

// Both maps give 80 to five regions but use different region numbers. Spec 3.0 uses 34, 38, 54,
// 73, 77; every revision uses 1, 4, 40, 54, 100. Every variant expects DD efficiency 75 and
// carry-over 4.
TEST(BuiltInSpecsTest, ClassifyAndFluidicsValues) {
    const std::map<int, double> spec30{{34, 80}, {38, 80}, {54, 80}, {73, 80}, {77, 80}};
    const std::map<int, double> revisions{{1, 80}, {4, 80}, {40, 80}, {54, 80}, {100, 80}};
    for (const OpticsRow& row : kOptics) {
        const auto set = Variant(row.name, row.type);
        ASSERT_NE(set, nullptr);
        const CClassifySpecData& c = *set->GetClassifySpecData();
        EXPECT_EQ(c.GetSpecType(), row.type);
        EXPECT_EQ(c.GetSpecName(), row.name);
        EXPECT_EQ(c.GetRegionMinCutOffs(), CString(row.name) == "Spec 3.0" ? spec30 : revisions);
        EXPECT_EQ(c.GetMinPercentDDEfficiency(), 75);
        const CFluidicsSpecData& f = *set->GetFluidicsSpecData();
        EXPECT_EQ(f.GetSpecType(), row.type);
        EXPECT_EQ(f.GetSpecName(), row.name);
        EXPECT_EQ(f.GetCarryOverPercentVal(), 4);
        EXPECT_EQ(set->GetSpecName(), row.name);
    }
}

// `low` starts non-null and must come back null. This shows BuildBuiltInSpec overwrites the low
// pointer even when only a high variant exists, instead of leaving the caller's set in place.
TEST(BuiltInSpecsTest, Spec30HasOnlyAHighVariant) {
    auto low = std::unique_ptr<CValidationSpecSet>(new CValidationLowSpecSet());
    std::unique_ptr<CValidationSpecSet> high;
    ASSERT_TRUE(BuildBuiltInSpec("Spec 3.0", low, high));
    EXPECT_EQ(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->GetSpecSetType(), CValidationSpecType::eHigh);
}

// Matching is exact and case-sensitive: "reva" and "Spec 3" are both refused, as are an unknown
// revision and the empty name. Both pointers start null and must still be null afterwards.
TEST(BuiltInSpecsTest, OtherNamesAreRefusedAndLeaveTheSetsAlone) {
    for (const char* name : {"RevF", "reva", "", "Spec 3"}) {
        std::unique_ptr<CValidationSpecSet> low;
        std::unique_ptr<CValidationSpecSet> high;
        EXPECT_FALSE(BuildBuiltInSpec(name, low, high)) << name;
        EXPECT_EQ(low, nullptr);
        EXPECT_EQ(high, nullptr);
    }
    // The names come newest revision first, with Spec 3.0 last. Vector == compares position by
    // position, so this order is part of what is checked.
    EXPECT_EQ(GetBuiltInSpecNames(),
              (std::vector<CString>{"RevE", "RevD", "RevC", "RevB", "RevA", "Spec 3.0"}));
}

}  // namespace
