// Fluidics run info and validator: carry-over at the maximum, runs without a carry-over,
// the empty first well, and copies.
#include <gtest/gtest.h>

#include <memory>

#include "validators/CFluidicsValidator.h"

namespace {

using F = CFluidicsRunInfo;

// Carry-over is the second well's count as a percent of the first. 10 of 2000 gives 0.5, which
// equals the maximum and passes, while 11 gives 0.55 and fails.
TEST(FluidicsValidatorTest, CarryOverAndVerdict) {
    struct Case {
        const char* what;
        F run;
        double carryOver;
        bool within;
    };
    // Any result other than completed gives a carry-over of -1, and -1 is never within the
    // maximum.
    const Case cases[] = {
        {"at the maximum", F(2000, 10, F::eFluidicsCompleted, 600, 17000), 0.5, true},
        {"above the maximum", F(2000, 11, F::eFluidicsCompleted, 600, 17000), 0.55, false},
        {"second well above the first", F(10, 20, F::eFluidicsCompleted, 600, 17000), 200, false},
        {"aborted", F(2000, 10, F::eFluidicsAborted, 600, 17000), -1.0, false},
        {"low beads", F(2000, 10, F::eFluidicsLowBeadsWell1, 600, 17000), -1.0, false},
        {"canceled", F(2000, 10, F::eFluidicsCanceled, 600, 17000), -1.0, false},
        // Nothing counted in the first well: no carry-over to judge, never a pass.
        {"completed, empty first well", F(0, 0, F::eFluidicsCompleted, 600, 17000), -1.0, false},
    };
    // Maximum carry-over of 0.5 percent, inclusive.
    const CFluidicsHighSpecData spec("RevE", 0.5);
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.run.GetCarryOverPercent(), c.carryOver) << c.what;
        EXPECT_EQ(CFluidicsValidator(spec, c.run).IsCarryOverWithInSpec(), c.within) << c.what;
    }
}

TEST(FluidicsValidatorTest, RunInfoRules) {
    const F fresh;
    // Preset to 9, so the test shows that a fresh run writes 0 into both outputs.
    unsigned int first = 9;
    unsigned int second = 9;
    fresh.GetWellsRegionCount(first, second);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(fresh.GetFluidicsResult(), F::eFluidicsNotPerformed);
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_FALSE(fresh.IsCarryOverValid());
    EXPECT_EQ(fresh.GetCarryOverPercent(), -1.0);
    EXPECT_FALSE(fresh.IsRP1TargetValueValid());
    // An RP1 target of 0 is valid and -5 is not.
    EXPECT_TRUE(F(1, 0, F::eFluidicsCompleted, 0, 0.0).IsRP1TargetValueValid());
    EXPECT_FALSE(F(1, 0, F::eFluidicsCompleted, 0, -5).IsRP1TargetValueValid());
    // Counts above INT_MAX stay unsigned.
    EXPECT_DOUBLE_EQ(F(4000000000u, 40000000u, F::eFluidicsCompleted, 0, 0).GetCarryOverPercent(),
                     1.0);
}

TEST(FluidicsValidatorTest, OwnsCopies) {
    // Low spec with a maximum of 4, which this run's 0.5 carry-over meets.
    auto spec = std::make_unique<CFluidicsLowSpecData>("RevE", 4);
    auto run = std::make_unique<F>(2000, 10, F::eFluidicsCompleted, 600, 17000);
    auto v = std::make_unique<CFluidicsValidator>(*spec, *run);
    // The source spec and run are released before the validator is used or copied.
    spec.reset();
    run.reset();
    const CFluidicsValidator copy(*v);
    // Starts with a high spec whose maximum is 0 and a fresh run. Afterwards the spec type reads
    // low and the PMT voltage reads 600, so assignment copied both.
    CFluidicsValidator assigned(CFluidicsHighSpecData("x", 0), F());
    assigned = *v;
    v.reset();
    for (const CFluidicsValidator* c : {&copy, static_cast<const CFluidicsValidator*>(&assigned)}) {
        EXPECT_TRUE(c->IsCarryOverWithInSpec());
        EXPECT_EQ(c->GetValidationSpecSet().GetSpecType(), CValidationSpecType::eLow);
        EXPECT_EQ(c->GetFluidicsRunInfo().GetPMTVoltage(), 600);
    }
}

}  // namespace
