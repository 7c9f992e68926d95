// Optics run info and validator: inclusive bounds, NaN, the verdict ignoring the result code,
// and copies that outlive what they were built from.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "validators/COptValidator.h"

namespace {

// Ranges in order: DD median, CL1 median, CL1 %CV, CL2 median, CL2 %CV, RP1 median, RP1 %CV. Every
// bound is inclusive, as the cases below show by stepping just past one.
COpticsHighSpecData MakeSpec() {
    return COpticsHighSpecData("RevE", {4774, 6593}, {3134, 4067}, {2, 7}, {3190, 4142}, {3, 8},
                               {14833, 19251}, {4, 10});
}

// Every value except DD lies inside its range in the spec above, so the DD median alone decides
// the verdict.
COpticalRunInfo MakeRun(
    double dd, COpticalRunInfo::eOpticalResult result = COpticalRunInfo::eOpticalCompleted) {
    // DD, CL1, CL2, RP1 medians, CL1, CL2, RP1 %CV, PMT voltage, RP1 target
    return COpticalRunInfo(result, dd, 3700, 3900, 16800, 4.2, 5.1, 6.3, 612.5, 17000);
}

TEST(OptValidatorTest, DefaultRunIsNotPerformed) {
    const COpticalRunInfo run;
    EXPECT_EQ(run.GetResult(), COpticalRunInfo::eOpticalNotPerformed);
    EXPECT_FALSE(run.IsValid());
    EXPECT_FALSE(run.IsRP1TargetValueValid());
    // A fresh run reports -1 for each value.
    EXPECT_EQ(run.GetDDMedian(), -1.0);
    EXPECT_EQ(run.GetRP1CVPercentage(), -1.0);
    EXPECT_EQ(run.GetPMTVolatge(), -1.0);
    // A built run has a valid RP1 target of 17000, and even an aborted result code counts as valid
    // data.
    EXPECT_TRUE(MakeRun(5000).IsRP1TargetValueValid());
    EXPECT_TRUE(MakeRun(5000, COpticalRunInfo::eOpticalAborted).IsValid());
}

TEST(OptValidatorTest, BothBoundsAreInclusive) {
    struct Case {
        double dd;
        bool within;
    };
    // Both ends pass exactly. A value just past either end fails, and so do NaN and the -1 of a
    // missing value.
    const Case cases[] = {{4774, true},      {6593, true},          {5600, true}, {4773.999, false},
                          {6593.001, false}, {std::nan(""), false}, {-1.0, false}};
    for (const Case& c : cases) {
        const COptValidator validator(MakeSpec(), MakeRun(c.dd));
        EXPECT_EQ(validator.IsDDMedianWithinSpec(), c.within) << c.dd;
        EXPECT_EQ(validator.IsResultsPassed(), c.within) << c.dd;
    }
}

TEST(OptValidatorTest, EachValueMeetsItsOwnRange) {
    using Check = bool (COptValidator::*)() const;
    struct Case {
        COpticalRunInfo run;
        Check failing;
    };
    using R = COpticalRunInfo;
    const auto done = R::eOpticalCompleted;
    // Each run puts exactly one value just outside its range: 3133 under 3134, 4143 over 4142,
    // 19252 over 19251, 1.9 under 2, 8.1 over 8 and 10.01 over 10.
    const Case cases[] = {
        {R(done, 5600, 3133, 3900, 16800, 4.2, 5.1, 6.3, 0, 0),
         &COptValidator::IsCL1MedianWithinSpec},
        {R(done, 5600, 3700, 4143, 16800, 4.2, 5.1, 6.3, 0, 0),
         &COptValidator::IsCL2MedianWithinSpec},
        {R(done, 5600, 3700, 3900, 19252, 4.2, 5.1, 6.3, 0, 0),
         &COptValidator::IsRP1MedianWithinSpec},
        {R(done, 5600, 3700, 3900, 16800, 1.9, 5.1, 6.3, 0, 0),
         &COptValidator::IsCL1PercentCVWithinSpec},
        {R(done, 5600, 3700, 3900, 16800, 4.2, 8.1, 6.3, 0, 0),
         &COptValidator::IsCL2PercentCVWithinSpec},
        {R(done, 5600, 3700, 3900, 16800, 4.2, 5.1, 10.01, 0, 0),
         &COptValidator::IsRP1PercentCVWithinSpec},
    };
    const Check all[] = {
        &COptValidator::IsDDMedianWithinSpec,     &COptValidator::IsCL1MedianWithinSpec,
        &COptValidator::IsCL1PercentCVWithinSpec, &COptValidator::IsCL2MedianWithinSpec,
        &COptValidator::IsCL2PercentCVWithinSpec, &COptValidator::IsRP1MedianWithinSpec,
        &COptValidator::IsRP1PercentCVWithinSpec};
    for (const Case& c : cases) {
        const COptValidator validator(MakeSpec(), c.run);
        for (Check check : all) {
            // Only the named check fails, and the six others still pass.
            EXPECT_EQ((validator.*check)(), check != c.failing);
        }
        // One failing check is enough to fail the verdict.
        EXPECT_FALSE(validator.IsResultsPassed());
    }
}

TEST(OptValidatorTest, VerdictLooksAtValuesNotAtTheResultCode) {
    // A low-beads result code with all values in range still passes.
    const COptValidator validator(MakeSpec(), MakeRun(5600, COpticalRunInfo::eOpticalLowBeads1));
    EXPECT_TRUE(validator.IsResultsPassed());
}

TEST(OptValidatorTest, OwnsCopiesOfSpecificationAndRun) {
    auto spec = std::make_unique<COpticsHighSpecData>(MakeSpec());
    auto run = std::make_unique<COpticalRunInfo>(MakeRun(5600));
    auto validator = std::make_unique<COptValidator>(*spec, *run);
    // Spec and run are released here, so the reads below show that the validator holds its own
    // copies.
    spec.reset();
    run.reset();
    EXPECT_EQ(validator->GetValidationSpecSet().GetSpecType(), CValidationSpecType::eHigh);
    EXPECT_EQ(validator->GetSpecificationName(), "RevE");
    EXPECT_EQ(validator->GetOpticalRunInfo().GetDDMedian(), 5600);

    const COptValidator copy(*validator);
    // Starts from a low spec with empty ranges and a default run, and the assignment replaces
    // both.
    COptValidator assigned(COpticsLowSpecData("x", {}, {}, {}, {}, {}, {}, {}), COpticalRunInfo());
    assigned = *validator;
    validator.reset();
    for (const COptValidator* v : {&copy, static_cast<const COptValidator*>(&assigned)}) {
        EXPECT_TRUE(v->IsResultsPassed());
        EXPECT_EQ(v->GetValidationSpecSet().GetSpecType(), CValidationSpecType::eHigh);
        EXPECT_EQ(v->GetOpticalRunInfo().GetRP1TargetVal(), 17000);
    }
}

}  // namespace
