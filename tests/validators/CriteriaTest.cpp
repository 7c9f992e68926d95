// The criteria tables: each criterion's limits lie exactly where its validator's comparison
// turns, in every built-in specification, and a failing value is never printed rounded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "specs/BuiltInSpecs.h"
#include "validators/Criteria.h"

namespace {

using namespace kxv::criteria;

TEST(CriteriaTest, EachLimitIsWhereTheValidatorsComparisonTurns) {
    for (const CString& name : GetBuiltInSpecNames()) {
        std::unique_ptr<CValidationSpecSet> low, high;
        ASSERT_TRUE(BuildBuiltInSpec(name, low, high)) << name;
        for (const CValidationSpecSet* set : {low.get(), high.get()}) {
            if (set == nullptr) {
                continue;  // a specification with one target only
            }
            for (const AnyCriterion& c : AllCriteria()) {
                SCOPED_TRACE(name.str() + " " + c.key);
                const std::optional<Limits> limits = c.limits(*set, c);
                ASSERT_TRUE(limits);
                ASSERT_TRUE(limits->low || limits->high);
                for (const bool isLow : {true, false}) {
                    const std::optional<Limit>& limit = isLow ? limits->low : limits->high;
                    if (!limit) {
                        continue;
                    }
                    const double outward = isLow ? -INFINITY : INFINITY;
                    EXPECT_EQ(limits->judge(limit->value), limit->inclusive) << limit->value;
                    EXPECT_FALSE(limits->judge(std::nextafter(limit->value, outward)));
                    EXPECT_TRUE(limits->judge(std::nextafter(limit->value, -outward)));
                    EXPECT_EQ(c.judge(*set, c, limit->value), limit->inclusive);
                }
            }
        }
    }
}

TEST(CriteriaTest, AFailingValueIsPrintedWithTheDigitsThatPutItOutside) {
    const struct {
        double value;
        int decimals;
        bool within;
        const char* text;
    } cases[] = {
        {4.18798, 2, false, "4.18798"},  // would read as the limit 4.19
        {4.18798, 2, true, "4.19"},     {4773.6, 0, false, "4773.6"},
        {4.19, 2, false, "4.19"},                                // exactly what it is
        {4.2, 2, true, "4.20"},         {-1.0, 2, false, "NA"},  // not reported
        {NAN, 2, false, "NaN"},         {0.1 + 0.2, 1, false, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueText(c.value, c.decimals, c.within), c.text) << c.value;
    }
}

// The lists of the reporter's figures name each of its criteria once, in their own order.
TEST(CriteriaTest, TheReporterListHoldsEveryReporterCriterionOnce) {
    std::vector<std::string> listed;
    for (const ReporterCriterion* c : ReporterListCriteria()) {
        listed.push_back(c->key);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"reporter.dynamic_range", "reporter.linearity",
                                                "reporter.slope", "reporter.accuracy",
                                                "reporter.threshold"}));
    EXPECT_EQ(listed.size(), ReporterCriteria().size());
}

}  // namespace
