// The shared per-procedure JSON writers: figures JSON cannot hold become null, and a classify
// run's beads carry the run's own region numbers.
#include <gtest/gtest.h>

#include <limits>

#include "app/ProcedureJson.h"

namespace {

TEST(ProcedureJsonTest, NaNFiguresAreNullAndFiniteOnesStayNumbers) {
    // All expected values zero: slope 0, linearity 0, accuracy 0/0.
    const CReporterLowSpecData spec("t", {0, 0, 0, 0, 0, 0, 0}, {0, 1}, {0, 9}, 0.9, 200, 20, 90);
    const CReporterRunInfo run(CReporterRunInfo::eReporterCompleted,
                               {4, 38, 75, 185, 370, 760, 1830}, 0, 0);
    const nlohmann::json j = kxv::app::ReporterJson(CRptValidator(spec, run));
    EXPECT_TRUE(j["accuracy"].is_null());
    EXPECT_EQ(j["sensitivity"], std::numeric_limits<double>::max());
    EXPECT_EQ(j["slope"], 0.0);
    EXPECT_EQ(j["valid"], true);
    EXPECT_EQ(j["passed"], false);
    EXPECT_EQ(j["within"]["accuracy"], false);
    EXPECT_EQ(j["predicted"].size(), 7u);
}

TEST(ProcedureJsonTest, BeadsCarryTheRunsRegionsByRank) {
    const CClassifyHighSpecData spec("t", {{1, 80}, {4, 80}, {40, 80}, {54, 80}, {100, 80}}, 75);
    const CClassifyRunInfo run(CClassifyRunInfo::eClassifyCompleted, {{12, 96}, {34, 95}, {38, 94}},
                               85, 0, 0);
    const nlohmann::json j = kxv::app::ClassifyJson(CClassifyValidator(spec, run));
    ASSERT_EQ(j["beads"].size(), 5u);
    EXPECT_EQ(j["beads"][0]["region"], 12);
    EXPECT_EQ(j["beads"][2]["region"], 38);
    EXPECT_EQ(j["beads"][3], nlohmann::json({{"region", 0}, {"value", -1.0}, {"within", false}}));
    EXPECT_EQ(j["passed"], false);
}

}  // namespace
