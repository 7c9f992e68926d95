// Reporter run info and validator: the worked example for both targets, a specification without
// a sixth well, the degenerate fits, the comparison senses, invalid data and copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "specs/BuiltInSpecs.h"
#include "specs/CKXSpecificationsHandler.h"
#include "validators/CRptValidator.h"

namespace {

using Range = std::pair<double, double>;

// Expected amounts: the blank first, then six standards.
const std::vector<double> kExpected{0, 1, 2, 5, 10, 20, 50};
// Median for each well, in the same order. The blank reads 4.
const std::vector<double> kMedians{4, 38, 75, 185, 370, 760, 1830};

// Wide limits: only the figure under test decides.
template <typename Spec>
Spec MakeSpec(std::vector<double> expected = kExpected, Range slope = {0, 1000},
              Range dynamicRange = {0, 100}, double linearity = 0.9, double threshold = 100,
              double accuracy = 50) {
    // Arguments are name, expected amounts, slope range, dynamic range, linearity cut-off, a fixed
    // 200, threshold cut-off and accuracy cut-off.
    return Spec("Test", expected, slope, dynamicRange, linearity, 200, threshold, accuracy);
}

CReporterRunInfo MakeRun(std::vector<double> medians = kMedians) {
    return CReporterRunInfo(CReporterRunInfo::eReporterCompleted, medians, 612.5, 17000);
}

TEST(RptValidatorTest, WorkedExampleLowTarget) {
    const CRptValidator v(MakeSpec<CReporterLowSpecData>(), MakeRun());
    ASSERT_TRUE(v.IsReporterDataValid());
    // The threshold is the blank median, 4. The slope is a fit through the origin over the six
    // standards using raw medians: the sum of expected times median, 111513, over the sum of
    // expected squared, 3030.
    EXPECT_EQ(v.GetThershold(), 4);
    EXPECT_NEAR(v.GetSlope(), 111513.0 / 3030.0, 1e-12);
    EXPECT_NEAR(v.GetSlope(), 36.80297, 5e-6);
    // Linearity is 1 minus the fit's residual sum of squares, 684.373, divided by the spread of
    // the six standard medians about their mean of 543, which is 2335600.
    EXPECT_NEAR(v.GetLinearityCutOffVal(), 0.999707, 5e-7);
    EXPECT_NEAR(v.GetLinearityCutOffVal(), 1.0 - 684.373 / 2335600.0, 1e-8);
    // Dynamic range is log10 of the last median minus the blank: 1830 - 4 = 1826.
    EXPECT_NEAR(v.GetDynamicRange(), 3.26150, 5e-6);
    EXPECT_DOUBLE_EQ(v.GetDynamicRange(), std::log10(1826.0));
    ASSERT_EQ(v.GetPredicted().size(), 7u);
    // Each predicted amount is the median divided by the slope, for example 75 / 36.80297 =
    // 2.03788. Indices 0 and 1 are not checked here.
    const double predicted[] = {2.03788, 5.02677, 10.05354, 20.65051, 49.72425};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(v.GetPredicted()[i + 2], predicted[i], 5e-6) << i;
    }
    // Accuracy is 100 minus the mean relative error, in percent, over the five wells from 2 to 50.
    // Their relative errors sum to 0.067687, which gives 100 - 1.35374.
    EXPECT_NEAR(v.GetAccuracy(), 98.6463, 5e-5);
    EXPECT_NEAR(v.GetAccuracy(), 100 - 0.067687 * 100 / 5, 1e-4);
    EXPECT_TRUE(v.IsResultsPassed());
}

// The high target leaves out the last well, whose expected amount is 50. The slope becomes 20013 /
// 530 over the first five standards, the dynamic range is log10(760 - 4), and there are six
// predicted values against seven expected.
TEST(RptValidatorTest, WorkedExampleHighTargetDropsTheSixthWell) {
    const CRptValidator v(MakeSpec<CReporterHighSpecData>(), MakeRun());
    ASSERT_TRUE(v.IsReporterDataValid());
    EXPECT_EQ(v.GetThershold(), 4);
    EXPECT_NEAR(v.GetSlope(), 37.76038, 5e-6);
    EXPECT_NEAR(v.GetLinearityCutOffVal(), 0.999725, 5e-7);
    EXPECT_NEAR(v.GetDynamicRange(), 2.87852, 5e-6);
    EXPECT_DOUBLE_EQ(v.GetDynamicRange(), std::log10(756.0));
    EXPECT_NEAR(v.GetAccuracy(), 98.6621, 5e-5);
    EXPECT_EQ(v.GetPredicted().size(), 6u);
    EXPECT_EQ(v.GetExpected().size(), 7u);
    EXPECT_TRUE(v.IsResultsPassed());
}

// "Spec 3.0" has a blank and five wells. Built in, its list ends in -1 and the high target drops
// that entry with its median; read back from the store the list has six entries, all of which
// count. An ideal run passes either way, with the same figures.
TEST(RptValidatorTest, Spec30IdealRunPassesBuiltInAndStored) {
    std::unique_ptr<CValidationSpecSet> noLow, builtIn;
    ASSERT_TRUE(BuildBuiltInSpec("Spec 3.0", noLow, builtIn));
    std::unique_ptr<CValidationSpecSet> stored;
    {
        // The directory name carries the process id, and the directory is removed once the spec
        // has been read.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("kxv-spec30-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        CKXDatabase database;
        database.Open((dir / "specs.db").c_str(), "", "", false);
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        // Fills low and high through raw pointers that this test then owns: it deletes the low one
        // and hands the high one to stored.
        CKXSpecificationsHandler(database).GetSpecificationData("Spec 3.0", low, high);
        delete low;
        stored.reset(high);
        database.Close();
        std::filesystem::remove_all(dir);
    }
    ASSERT_NE(stored, nullptr);

    std::vector<double> medians;
    for (double expected : stored->GetReporterSpecData()->GetExpected()) {
        // Ideal medians on a line of slope 0.0696 with a blank of 2, one for each stored expected
        // value.
        medians.push_back(0.0696 * expected + 2);
    }
    ASSERT_EQ(medians.size(), 6u);
    const CRptValidator fromStore(*stored->GetReporterSpecData(), MakeRun(medians));
    // Pads the medians to match the built-in list's seven entries. The high target drops that last
    // entry along with this median.
    medians.push_back(0);  // for the absent sixth well
    const CRptValidator fromCode(*builtIn->GetReporterSpecData(), MakeRun(medians));
    for (const CRptValidator* v : {&fromStore, &fromCode}) {
        EXPECT_TRUE(v->IsResultsPassed());
        // The last median minus the blank equals 0.0696 times the last expected amount, and its
        // log10 is the dynamic range.
        EXPECT_DOUBLE_EQ(v->GetDynamicRange(), std::log10(0.0696 * 235083));
        EXPECT_NEAR(v->GetSlope(), 0.0696, 1e-4);
        EXPECT_EQ(v->GetPredicted().size(), 6u);
    }
    // Both paths must give bit-identical figures, not merely close ones.
    EXPECT_EQ(fromStore.GetSlope(), fromCode.GetSlope());
    EXPECT_EQ(fromStore.GetLinearityCutOffVal(), fromCode.GetLinearityCutOffVal());
    EXPECT_EQ(fromStore.GetAccuracy(), fromCode.GetAccuracy());
    EXPECT_EQ(fromStore.GetPredicted(), fromCode.GetPredicted());
}

TEST(RptValidatorTest, InvalidMediansGiveNoFigures) {
    struct Case {
        const char* what;
        std::vector<double> medians;
        std::vector<double> expected;
        bool high;
    };
    // A -1 median marks a missing reading. The medians must match the expected list in count, even
    // for the high target that drops a well.
    const Case cases[] = {
        {"empty", {}, kExpected, false},
        {"blank missing", {-1, 38, 75, 185, 370, 760, 1830}, kExpected, false},
        {"well missing", {4, 38, 75, -1, 370, 760, 1830}, kExpected, true},
        {"fewer medians than expected", {4, 38, 75, 185, 370, 760}, kExpected, false},
        {"more medians than expected", kMedians, {0, 1, 2, 5, 10, 20}, false},
        {"fewer medians, high target", {4, 38, 75, 185, 370, 760}, kExpected, true},
    };
    for (const Case& c : cases) {
        // The case picks a low or a high target, and both must reject the data.
        const CRptValidator v =
            c.high ? CRptValidator(MakeSpec<CReporterHighSpecData>(c.expected), MakeRun(c.medians))
                   : CRptValidator(MakeSpec<CReporterLowSpecData>(c.expected), MakeRun(c.medians));
        EXPECT_FALSE(v.IsReporterDataValid()) << c.what;
        EXPECT_FALSE(v.IsResultsPassed()) << c.what;
        EXPECT_FALSE(v.IsThersholdWithinSpec()) << c.what;
        EXPECT_FALSE(v.IsSlopeWithinSpec()) << c.what;
        // Invalid data leaves every figure at zero, no predictions, and the sensitivity at the
        // double maximum.
        EXPECT_EQ(v.GetThershold(), 0) << c.what;
        EXPECT_EQ(v.GetSlope(), 0) << c.what;
        EXPECT_EQ(v.GetAccuracy(), 0) << c.what;
        EXPECT_TRUE(v.GetPredicted().empty()) << c.what;
        EXPECT_EQ(v.GetSensitivity(), std::numeric_limits<double>::max()) << c.what;
    }
}

TEST(RptValidatorTest, DegenerateFits) {
    const double nan = std::nan("");
    // An absent figure is not checked; a NaN accuracy must come out as NaN and fail.
    struct Case {
        const char* what;
        std::vector<double> expected;
        std::vector<double> medians;
        std::optional<double> slope, linearity;
        double dynamicRange;
        std::optional<double> accuracy;
    };
    // All-zero expected amounts give slope 0, linearity 0 and accuracy NaN. Equal standards give
    // slope 50 × 88 / 3030, where 88 is the sum of the expected amounts, and linearity 0 because
    // the medians have no spread. A last median equal to the blank gives dynamic range 0.
    const Case cases[] = {
        {"all expected zero", {0, 0, 0, 0, 0, 0, 0}, kMedians, 0.0, 0.0, std::log10(1826.0), nan},
        {"medians 40 times expected",
         kExpected,
         {0, 40, 80, 200, 400, 800, 2000},
         40.0,
         1.0,
         std::log10(2000.0),
         100.0},
        {"standards all equal",
         kExpected,
         {4, 50, 50, 50, 50, 50, 50},
         50.0 * 88 / 3030,
         0.0,
         std::log10(46.0),
         {}},
        {"last median not above the blank",
         kExpected,
         {100, 38, 75, 185, 370, 760, 100},
         {},
         {},
         0.0,
         {}},
        {"blank alone", {0}, {4}, 0.0, 0.0, 0.0, nan},
    };
    for (const Case& c : cases) {
        // Every degenerate case still counts as valid data, and only its figures are unusual.
        const CRptValidator v(MakeSpec<CReporterLowSpecData>(c.expected), MakeRun(c.medians));
        EXPECT_TRUE(v.IsReporterDataValid()) << c.what;
        if (c.slope) {
            EXPECT_NEAR(v.GetSlope(), *c.slope, 1e-12) << c.what;
        }
        if (c.linearity) {
            EXPECT_EQ(v.GetLinearityCutOffVal(), *c.linearity) << c.what;
        }
        EXPECT_DOUBLE_EQ(v.GetDynamicRange(), c.dynamicRange) << c.what;
        if (c.accuracy && std::isnan(*c.accuracy)) {
            EXPECT_TRUE(std::isnan(v.GetAccuracy())) << c.what;
            EXPECT_FALSE(v.IsAccuracyWithinSpec()) << c.what;
            EXPECT_FALSE(v.IsResultsPassed()) << c.what;
        } else if (c.accuracy) {
            EXPECT_NEAR(v.GetAccuracy(), *c.accuracy, 1e-9) << c.what;
        }
    }
    // Every predicted value is 0 when the slope is.
    const CRptValidator zero(MakeSpec<CReporterLowSpecData>({0, 0, 0, 0, 0, 0, 0}), MakeRun());
    EXPECT_EQ(zero.GetPredicted(), std::vector<double>(7, 0.0));
    // Equal standards: no spread, so linearity 0 and its check fails.
    const CRptValidator flat(MakeSpec<CReporterLowSpecData>(),
                             MakeRun({4, 50, 50, 50, 50, 50, 50}));
    EXPECT_FALSE(flat.IsLinearityWithinSpec());
}

TEST(RptValidatorTest, ComparisonSensesAtTheLimits) {
    // Medians 40 x expected with blank 0: slope 40, linearity 1, accuracy 100, threshold 0,
    // dynamic range log10(2000).
    const std::vector<double> medians{0, 40, 80, 200, 400, 800, 2000};
    // log10 of 2000, the last median over a blank of 0. It is used to put range bounds exactly on
    // the figure.
    const double dr = std::log10(2000.0);
    using Check = bool (CRptValidator::*)() const;
    struct Case {
        const char* what;
        CReporterLowSpecData spec;
        Check check;
        bool within;
    };
    using S = CReporterLowSpecData;
    // Slope and dynamic range pass at either inclusive end, and a reversed range fails. Linearity
    // and accuracy must be strictly above their cut-offs and the threshold strictly below its
    // cut-off, so equality fails each of these.
    const Case cases[] = {
        {"slope at low end", S("t", kExpected, {40, 50}, {0, 9}, 0.5, 200, 1, 50),
         &CRptValidator::IsSlopeWithinSpec, true},
        {"slope at high end", S("t", kExpected, {30, 40}, {0, 9}, 0.5, 200, 1, 50),
         &CRptValidator::IsSlopeWithinSpec, true},
        {"slope above", S("t", kExpected, {30, 39.9}, {0, 9}, 0.5, 200, 1, 50),
         &CRptValidator::IsSlopeWithinSpec, false},
        {"slope range reversed", S("t", kExpected, {50, 10}, {0, 9}, 0.5, 200, 1, 50),
         &CRptValidator::IsSlopeWithinSpec, false},
        {"dynamic range at low end", S("t", kExpected, {0, 99}, {dr, 9}, 0.5, 200, 1, 50),
         &CRptValidator::IsDynamicRangeWithinSpec, true},
        {"dynamic range at high end", S("t", kExpected, {0, 99}, {0, dr}, 0.5, 200, 1, 50),
         &CRptValidator::IsDynamicRangeWithinSpec, true},
        {"linearity equal to cutoff", S("t", kExpected, {0, 99}, {0, 9}, 1.0, 200, 1, 50),
         &CRptValidator::IsLinearityWithinSpec, false},
        {"accuracy equal to cutoff", S("t", kExpected, {0, 99}, {0, 9}, 0.5, 200, 1, 100),
         &CRptValidator::IsAccuracyWithinSpec, false},
        {"accuracy above cutoff", S("t", kExpected, {0, 99}, {0, 9}, 0.5, 200, 1, 99.9),
         &CRptValidator::IsAccuracyWithinSpec, true},
        {"threshold equal to cutoff", S("t", kExpected, {0, 99}, {0, 9}, 0.5, 200, 0, 50),
         &CRptValidator::IsThersholdWithinSpec, false},
        {"threshold below cutoff", S("t", kExpected, {0, 99}, {0, 9}, 0.5, 200, 0.1, 50),
         &CRptValidator::IsThersholdWithinSpec, true},
    };
    for (const Case& c : cases) {
        // Every case uses the same medians, so only the spec limits change between cases.
        const CRptValidator v(c.spec, MakeRun(medians));
        EXPECT_EQ((v.*c.check)(), c.within) << c.what;
    }
}

TEST(RptValidatorTest, SensitivityIsNeverComputedAndTakesNoPart) {
    const CRptValidator v(MakeSpec<CReporterLowSpecData>(), MakeRun());
    // Sensitivity stays at the double maximum and never checks as within spec, yet the verdict
    // still passes.
    EXPECT_EQ(v.GetSensitivity(), std::numeric_limits<double>::max());
    EXPECT_FALSE(v.IsSensitivityWithinSpec());
    EXPECT_TRUE(v.IsResultsPassed());
}

TEST(RptValidatorTest, RunInfoRules) {
    const CReporterRunInfo fresh;
    EXPECT_EQ(fresh.GetResult(), CReporterRunInfo::eReporterNotPerformed);
    EXPECT_FALSE(fresh.IsValid());
    // A fresh run has a PMT voltage of 0 and expects seven medians.
    EXPECT_EQ(fresh.GetPMTVoltage(), 0.0);
    EXPECT_FALSE(fresh.IsMedianDataValid());
    EXPECT_EQ(fresh.GetExpectedNumberOfMedianValues(), 7);
    struct Case {
        double target;
        bool valid;
    };
    // Only -1 marks an unset RP1 target: -5 and 0 both count as valid.
    for (const Case& c : {Case{-1.0, false}, Case{-5.0, true}, Case{0.0, true}}) {
        EXPECT_EQ(CReporterRunInfo(CReporterRunInfo::eReporterCompleted, {1}, 0, c.target)
                      .IsRP1TargetValueValid(),
                  c.valid);
    }
    EXPECT_TRUE(fresh.IsMedianDataValid({4, 5}));  // the count is not checked
    // A -1 entry makes the list invalid.
    EXPECT_FALSE(fresh.IsMedianDataValid({4, -1.0}));
}

TEST(RptValidatorTest, VerdictDoesNotDependOnTheResultCode) {
    // A low-beads result code, yet the verdict still comes from the medians alone.
    const CReporterRunInfo aborted(CReporterRunInfo::eReporterLowBeadsWell3, kMedians, 0, 0);
    EXPECT_TRUE(CRptValidator(MakeSpec<CReporterLowSpecData>(), aborted).IsResultsPassed());
}

TEST(RptValidatorTest, FiguresAreFixedAndCopiesAreDeep) {
    auto spec = std::make_unique<CReporterHighSpecData>(MakeSpec<CReporterHighSpecData>());
    auto run = std::make_unique<CReporterRunInfo>(MakeRun());
    auto v = std::make_unique<CRptValidator>(*spec, *run);
    // Changing the source spec and clearing the run's medians after construction leaves the
    // validator's figures and checks unchanged.
    spec->SetValidSlopeRange({0, 1});
    run->SetValues(CReporterRunInfo::eReporterCompleted, {}, 0, 0);
    EXPECT_TRUE(v->IsSlopeWithinSpec());
    spec.reset();
    run.reset();

    const CRptValidator copy(*v);
    CRptValidator assigned(MakeSpec<CReporterLowSpecData>(), CReporterRunInfo());
    assigned = *v;
    v.reset();
    for (const CRptValidator* c : {&copy, static_cast<const CRptValidator*>(&assigned)}) {
        EXPECT_TRUE(c->IsReporterDataValid());
        EXPECT_NEAR(c->GetSlope(), 37.76038, 5e-6);
        EXPECT_EQ(c->GetPredicted().size(), 6u);
        EXPECT_EQ(c->GetValidationSpecSet().GetSpecType(), CValidationSpecType::eHigh);
        // The copies keep all seven medians and the high spec's dropped well, so the slope stays
        // the five-standard figure.
        EXPECT_EQ(c->GetReporterRunInfo().GetAllMedianValues(), kMedians);
        EXPECT_EQ(c->GetSpecificationName(), "Test");
        // Units read RFU for the measured medians and MESF for the expected amounts.
        EXPECT_EQ(c->GetMeasUnits(), "RFU");
        EXPECT_EQ(c->GetExpectedUnits(), "MESF");
    }
}

}  // namespace
