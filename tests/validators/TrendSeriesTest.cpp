// Baselines, Westgard rules and specification limits of QC trends, on series built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "specs/BuiltInSpecs.h"
#include "validators/TrendSeries.h"

namespace {

using namespace kxv::trend;

// One hand-built series of z-scores and the rule bits expected at each of its indices, where a map
// value is the OR of every rule that completes at that point.
struct RulesCase {
    const char* name;
    std::vector<double> z;
    // An index missing from the map must carry flag 0, so a rule that fires one point early or
    // late fails the case.
    std::map<size_t, unsigned> fired;  // every other point carries no rule
};

// Each series makes the rule under test complete exactly at the points listed.
const RulesCase kRulesCases[] = {
    {"in control", {0.5, -0.5, 1.9, -1.9, 0.5, -0.5, 1.5, -1.5, 0.2, -0.2, 0.9, -0.9}, {}},
    {"1-2s warning", {0.5, -0.5, 2.5, -0.5, 0.5}, {{2, k1_2s}}},
    {"1-2s below", {0.5, -2.01, 0.5}, {{1, k1_2s}}},
    {"exactly 2 and 3 sd", {0.5, 2.0, -0.5, -3.0, 0.5}, {{3, k1_2s}}},
    {"1-3s", {0.5, -0.5, 3.5, -0.5}, {{2, k1_2s | k1_3s}}},
    {"1-3s below", {-0.5, 0.5, -3.01}, {{2, k1_2s | k1_3s}}},
    {"2-2s above", {0.5, -0.5, 2.5, 2.2, -0.5}, {{2, k1_2s}, {3, k1_2s | k2_2s}}},
    {"2-2s below", {0.5, -2.5, -2.1, 0.5}, {{1, k1_2s}, {2, k1_2s | k2_2s}}},
    {"2-2s needs the same side", {0.5, 2.5, -0.5, 2.5, 0.5}, {{1, k1_2s}, {3, k1_2s}}},
    {"R-4s up then down", {0.5, 2.5, -2.5, 0.5}, {{1, k1_2s}, {2, k1_2s | kR_4s}}},
    {"R-4s down then up", {-0.5, -2.2, 2.3, -0.5}, {{1, k1_2s}, {2, k1_2s | kR_4s}}},
    {"R-4s needs both beyond 2", {0.5, 2.5, -1.9, 0.5}, {{1, k1_2s}}},
    {"4-1s above", {-0.5, 1.5, 1.2, 1.8, 1.1, 1.3, -0.5}, {{4, k4_1s}, {5, k4_1s}}},
    {"4-1s below", {0.5, -1.5, -1.2, -1.8, -1.1, 0.5}, {{4, k4_1s}}},
    {"4-1s broken at exactly 1", {1.5, 1.2, 1.0, 1.8, 1.1, 1.3, 1.4, -0.5}, {{6, k4_1s}}},
    {"10-x above",
     {-0.5, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.3, 0.2, -0.1},
     {{10, k10_x}, {11, k10_x}}},
    {"10-x below", {-0.1, -0.2, -0.3, -0.4, -0.5, -0.6, -0.7, -0.8, -0.9, -0.3, 0.5}, {{9, k10_x}}},
    {"10-x broken at the mean", {0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.1, 0.1, 0.1, 0.1, 0.1}, {}},
    {"rules together",
     {0.5, 1.5, 1.5, 2.5, 3.5, -0.5},
     {{3, k1_2s}, {4, k1_2s | k1_3s | k2_2s | k4_1s}}},
};

// A point beyond 2 or 3 must lie strictly beyond it: in "exactly 2 and 3 sd" the 2.0 at index 1
// fires nothing and the -3.0 at index 3 fires 1-2s but not 1-3s. In "rules together", 3.5 at index
// 4 follows 2.5 (2-2s, same side) and closes 1.5, 1.5, 2.5, 3.5 (4-1s), but fires no R-4s because
// both lie above the mean.
TEST(WestgardRulesTest, EachRuleFiresExactlyWhereItCompletes) {
    for (const RulesCase& c : kRulesCases) {
        const std::vector<unsigned> flags = ApplyWestgard(c.z);
        // Asserted rather than expected, so the index loop below never reads past the end of
        // flags.
        ASSERT_EQ(flags.size(), c.z.size()) << c.name;
        for (size_t i = 0; i < flags.size(); ++i) {
            const auto expected = c.fired.find(i);
            // Overlapping runs fire at each point that completes one: "4-1s above" fires at index
            // 4 (1.5, 1.2, 1.8, 1.1) and again at index 5 (1.2, 1.8, 1.1, 1.3).
            EXPECT_EQ(flags[i], expected == c.fired.end() ? 0u : expected->second)
                << c.name << ", point " << i;
        }
    }
}

// RuleNames lists the set bits in the order shown. 1-2s alone is only a warning, and each other
// rule makes a point rejecting even together with 1-2s.
TEST(WestgardRulesTest, NamesAndRejection) {
    EXPECT_EQ(RuleNames(k1_2s | k2_2s | k10_x), (std::vector<std::string>{"1-2s", "2-2s", "10-x"}));
    EXPECT_FALSE(IsRejecting(k1_2s));
    EXPECT_FALSE(IsRejecting(0));
    for (unsigned rule : {k1_3s, k2_2s, kR_4s, k4_1s, k10_x}) {
        EXPECT_TRUE(IsRejecting(rule | k1_2s)) << rule;
    }
}

// The x of each point is 46000 + i, one day apart, so the date baseline below can name index 2 as
// day 46002.
std::vector<Point> Series(const std::vector<double>& values) {
    std::vector<Point> points;
    for (size_t i = 0; i < values.size(); ++i) {
        points.push_back({46000.0 + static_cast<double>(i), values[i]});
    }
    return points;
}

TEST(TrendBaselineTest, MeanAndSampleSdOfTheChosenPoints) {
    // 2, 4, 4, 4, 5, 5, 7, 9: mean 5, sample sd sqrt(32 / 7).
    const std::vector<Point> points = Series({2, 4, 4, 4, 5, 5, 7, 9, 100, -50});
    // Counting takes only the first 8 points, which keeps the outliers 100 and -50 at indices 8
    // and 9 out of the mean: 40 / 8 = 5, and the squared deviations 9+1+1+1+0+0+4+16 = 32 are
    // divided by n - 1 = 7.
    BaselineChoice first8;
    first8.count = 8;
    first8.countAsked = true;
    Baseline b = ComputeBaseline(points, first8);
    EXPECT_EQ(b.n, 8u);
    EXPECT_DOUBLE_EQ(b.mean, 5.0);
    EXPECT_DOUBLE_EQ(b.sd, std::sqrt(32.0 / 7.0));

    // The default takes the first 20, or all when there are fewer.
    b = ComputeBaseline(Series({1, 3}), BaselineChoice());
    // Two points give (1 - 2)^2 + (3 - 2)^2 = 2 over n - 1 = 1, so the sd is sqrt(2).
    EXPECT_EQ(b.n, 2u);
    EXPECT_DOUBLE_EQ(b.mean, 2.0);
    EXPECT_DOUBLE_EQ(b.sd, std::sqrt(2.0));

    // By dates: days 2 to 4 (values 4, 4, 5), the end excluded.
    BaselineChoice dates;
    // since is inclusive and until exclusive: 46002 to 46005 takes indices 2, 3 and 4. Their
    // deviations from 13/3 are -1/3, -1/3 and 2/3, so the squares give 6/9 over n - 1 = 2.
    dates.byDates = true;
    dates.since = 46002.0;
    dates.until = 46005.0;
    b = ComputeBaseline(points, dates);
    EXPECT_EQ(b.n, 3u);
    EXPECT_DOUBLE_EQ(b.mean, 13.0 / 3.0);
    EXPECT_DOUBLE_EQ(b.sd, std::sqrt((2 * (1.0 / 9) + 4.0 / 9) / 2));
}

// Each case must throw a TrendError whose message contains the says text. The dates 47000 to 47001
// lie after the last day, 46002, so that choice selects nothing.
TEST(TrendBaselineTest, TooFewPointsOrNoSpreadIsRefused) {
    BaselineChoice five;
    five.count = 5;
    five.countAsked = true;
    BaselineChoice one;
    one.count = 1;
    one.countAsked = true;
    BaselineChoice emptyDates;
    emptyDates.byDates = true;
    emptyDates.since = 47000;
    emptyDates.until = 47001;
    // In the last case 0.1 + 0.2 and 0.30000000000000004 are the same double while 0.3 + 1e-17
    // rounds to 0.3, so the values differ only by rounding, and a spread that small must still be
    // refused as zero.
    const struct {
        std::vector<double> values;
        BaselineChoice choice;
        const char* says;
    } cases[] = {
        {{}, BaselineChoice(), "0 points"},
        {{5}, BaselineChoice(), "1 point;"},
        {{1, 2, 3}, one, "1 point;"},
        {{1, 2, 3}, five, "asks for 5 points, the series has 3"},
        {{1, 2, 3}, emptyDates, "0 points"},
        {{4.2, 4.2, 4.2, 9},
         [] {
             BaselineChoice c;
             c.count = 3;
             c.countAsked = true;
             return c;
         }(),
         "standard deviation is 0"},
        {{0.1 + 0.2, 0.3 + 1e-17, 0.30000000000000004},
         BaselineChoice(),
         "standard deviation is 0"},
    };
    // Reaching ADD_FAILURE means nothing was thrown; the expected message text names the case.
    for (const auto& c : cases) {
        try {
            ComputeBaseline(Series(c.values), c.choice);
            ADD_FAILURE() << c.says;
        } catch (const TrendError& e) {
            // Matched on a substring, so the message may carry more detail around the expected
            // words.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(TrendSeriesTest, PointsCarryZRulesAndTheSpecificationVerdict) {
    // Baseline of the first four: 10, 12, 10, 12: mean 11, sd sqrt(4/3).
    const double sd = std::sqrt(4.0 / 3.0);
    // The baseline deviations are ±1 four times, so the sd is sqrt(4 / 3). Point 4 then has z =
    // 2.5 and point 5 has z = -3.5.
    const std::vector<Point> points = Series({10, 12, 10, 12, 11 + 2.5 * sd, 11 - 3.5 * sd});
    BaselineChoice four;
    four.count = 4;
    four.countAsked = true;
    // Going by the expected verdicts, the low bound 10 passes at equality and the high bound 12
    // does not: 10 is within, 12 is out, and 11 + 2.5 sd ≈ 13.9 and 11 - 3.5 sd ≈ 7.0 are both
    // out.
    const Limits limits{Limit{10, true}, Limit{12, false}};
    kxv::trend::Series series;
    JudgeSeries(points, four, limits, series);
    ASSERT_EQ(series.points.size(), 6u);
    EXPECT_NEAR(series.points[4].z, 2.5, 1e-12);
    EXPECT_EQ(series.points[4].rules, k1_2s);
    // Point 5 fires R-4s because the point before it lies beyond +2 and it lies beyond -2, but it
    // fires no 2-2s since the two lie on opposite sides.
    EXPECT_EQ(series.points[5].rules, k1_2s | k1_3s | kR_4s);
    const bool within[] = {true, false, true, false, false, false};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(series.points[i].withinSpec, within[i]) << i;
    }
    // The same Series object is judged again, so without limits every verdict must be cleared, not
    // kept from the call above.
    JudgeSeries(points, four, std::nullopt, series);
    EXPECT_FALSE(series.points[0].withinSpec.has_value());
}

// Every metric must take at least one bound from the high set, and FindMetric must return the
// address of the entry in Metrics() itself, not a copy.
TEST(TrendLimitsTest, LimitsJudgeAsTheValidatorsDo) {
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    ASSERT_EQ(Metrics().size(), 19u);
    for (const Metric& metric : Metrics()) {
        const Limits limits = LimitsOf(metric, *high);
        EXPECT_TRUE(limits.low || limits.high) << metric.name;
        EXPECT_EQ(FindMetric(metric.name), &metric);
    }
    EXPECT_EQ(FindMetric("optics.nothing"), nullptr);

    const Limits rp1cv = LimitsOf(*FindMetric("optics.rp1_cv"), *high);
    const auto range = high->GetOpticsSpecData()->GetRP1PercentCVRange();
    // A maximum CV passes at equality, and a value 1e-9 above it fails.
    EXPECT_TRUE(IsWithin(range.second, rp1cv));
    EXPECT_FALSE(IsWithin(range.second + 1e-9, rp1cv));
    // A bead must lie above its cut-off; the DD efficiency may equal its minimum.
    const auto* classify = high->GetClassifySpecData();
    EXPECT_FALSE(IsWithin(classify->GetMinPercentCutoffBeadA(),
                          LimitsOf(*FindMetric("classify.bead_a"), *high)));
    EXPECT_TRUE(IsWithin(classify->GetMinPercentDDEfficiency(),
                         LimitsOf(*FindMetric("classify.dd_efficiency"), *high)));
    // Carry-over passes at its own maximum and has no low bound at all.
    const double carry = high->GetFluidicsSpecData()->GetCarryOverPercentVal();
    const Limits carryLimits = LimitsOf(*FindMetric("fluidics.carry_over"), *high);
    EXPECT_TRUE(IsWithin(carry, carryLimits));
    EXPECT_FALSE(carryLimits.low.has_value());
    // The threshold maximum cut-off fails at equality, so that bound excludes the value itself.
    EXPECT_FALSE(IsWithin(high->GetReporterSpecData()->GetThersholdMaxCutoff(),
                          LimitsOf(*FindMetric("reporter.threshold"), *high)));
}

}  // namespace
