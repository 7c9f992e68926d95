// Classify run info and validator: strict bead cut-offs, inclusive DD minimum, rank pairing,
// invalid runs and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "validators/CClassifyValidator.h"

namespace {

using Regions = std::map<int, double>;

// Cut-off for each region key. A bead passes only when its efficiency lies strictly above the
// cut-off paired with it, so an efficiency of 95 against a cut-off of 95 fails.
const Regions kCutoffs{{34, 95}, {38, 94}, {54, 92}, {73, 91}, {77, 90}};
// Each efficiency sits one point above the cut-off of the same rank, so every bead check passes
// with these values.
const Regions kEfficiencies{{34, 96}, {38, 95}, {54, 93}, {73, 92}, {77, 91}};

// Builds a run whose DD efficiency defaults to 85, which is the spec's minimum. The last two
// constructor arguments stay fixed.
CClassifyRunInfo MakeRun(
    Regions regions, double dd = 85,
    CClassifyRunInfo::eClassifyResult result = CClassifyRunInfo::eClassifyCompleted) {
    return CClassifyRunInfo(result, std::move(regions), dd, 612.5, 17000);
}

TEST(ClassifyValidatorTest, Verdicts) {
    Regions beadAAtCutoff = kEfficiencies;
    beadAAtCutoff[34] = 95;
    Regions beadENaN = kEfficiencies;
    beadENaN[77] = std::nan("");
    // With only four regions, both the bead A and bead E checks fail, while the DD check still
    // passes.
    Regions four = kEfficiencies;
    four.erase(77);
    struct Case {
        const char* what;
        CClassifyRunInfo run;
        bool beadA, beadE, dd, passed;
    };
    // Regions pair with cut-offs by rank, not by key, so 30 goes with 34 and 70 with 77. A
    // not-performed run fails both bead checks but keeps a DD pass.
    const Case cases[] = {
        {"every check true, DD at its minimum", MakeRun(kEfficiencies, 85), true, true, true, true},
        {"bead A at its cut-off", MakeRun(beadAAtCutoff), false, true, true, false},
        {"bead E NaN", MakeRun(beadENaN), true, false, true, false},
        {"DD below its minimum", MakeRun(kEfficiencies, 84.9), true, true, false, false},
        {"four regions", MakeRun(four), false, false, true, false},
        {"regions paired by rank", MakeRun({{30, 96}, {40, 95}, {50, 93}, {60, 92}, {70, 91}}),
         true, true, true, true},
        {"not performed", MakeRun(kEfficiencies, 85, CClassifyRunInfo::eClassifyNotPerformed),
         false, false, true, false},
        {"low beads still judged", MakeRun(kEfficiencies, 85, CClassifyRunInfo::eClassifyLowBeadsB),
         true, true, true, true},
    };
    // The DD minimum of 85 is inclusive: 85 passes and 84.9 fails.
    const CClassifyHighSpecData spec("RevE", kCutoffs, 85);
    for (const Case& c : cases) {
        const CClassifyValidator v(spec, c.run);
        EXPECT_EQ(v.IsBeadAPercentWithinSpec(), c.beadA) << c.what;
        EXPECT_EQ(v.IsBeadEPercentWithinSpec(), c.beadE) << c.what;
        EXPECT_EQ(v.IsDDEfficiencyWithInSpec(), c.dd) << c.what;
        EXPECT_EQ(v.IsResultsPassed(), c.passed) << c.what;
    }
}

TEST(ClassifyValidatorTest, MissingRegionValueVoidsTheDDEfficiency) {
    Regions missing = kEfficiencies;
    // A region value of -1 marks a missing reading. It makes the run report a DD efficiency of -1
    // although 90 was given, and -1 then fails a minimum of 80.
    missing[54] = -1.0;
    const CClassifyRunInfo run = MakeRun(missing, 90);
    EXPECT_EQ(run.GetDDEfficiencyVal(), -1.0);
    EXPECT_FALSE(CClassifyValidator(CClassifyLowSpecData("x", kCutoffs, 80), run)
                     .IsDDEfficiencyWithInSpec());
    EXPECT_EQ(MakeRun(kEfficiencies, 90).GetDDEfficiencyVal(), 90);
}

TEST(ClassifyValidatorTest, BeadsOfTheRunByRankAndMinusOneBeyondTheMap) {
    // Beads A to E take the regions in key order, whatever order they were listed in. A is key 34
    // (96), B is 54 and C is 77, while D and E fall beyond the map and read -1.
    const CClassifyRunInfo run = MakeRun({{77, 91}, {34, 96}, {54, 93}});
    EXPECT_EQ(run.GetClassifyBeadAEfficiencyValue(), 96);
    EXPECT_EQ(run.GetClassifyBeadBEfficiencyValue(), 93);
    EXPECT_EQ(run.GetClassifyBeadCEfficiencyValue(), 91);
    EXPECT_EQ(run.GetClassifyBeadDEfficiencyValue(), -1.0);
    EXPECT_EQ(run.GetClassifyBeadEEfficiencyValue(), -1.0);
    EXPECT_EQ(CClassifyRunInfo().GetClassifyBeadAEfficiencyValue(), -1.0);
}

TEST(ClassifyValidatorTest, DefaultRun) {
    // A default run is not performed, is invalid, has DD -1 and has an invalid RP1 target. An
    // explicit target of -5 counts as valid.
    const CClassifyRunInfo run;
    EXPECT_EQ(run.GetResult(), CClassifyRunInfo::eClassifyNotPerformed);
    EXPECT_FALSE(run.IsValid());
    EXPECT_EQ(run.GetDDEfficiencyVal(), -1.0);
    EXPECT_FALSE(run.IsRP1TargetValueValid());
    EXPECT_TRUE(CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted, {}, 0, 0, -5)
                    .IsRP1TargetValueValid());
}

TEST(ClassifyValidatorTest, OwnsCopies) {
    auto spec = std::make_unique<CClassifyHighSpecData>("RevE", kCutoffs, 85);
    auto run = std::make_unique<CClassifyRunInfo>(MakeRun(kEfficiencies));
    auto v = std::make_unique<CClassifyValidator>(*spec, *run);
    spec.reset();
    run.reset();
    const CClassifyValidator copy(*v);
    // Starts from a low spec and an empty run. The high spec type and the efficiencies read below
    // show that assignment replaced both.
    CClassifyValidator assigned(CClassifyLowSpecData("x", {}, 0), CClassifyRunInfo());
    assigned = *v;
    v.reset();
    for (const CClassifyValidator* c : {&copy, static_cast<const CClassifyValidator*>(&assigned)}) {
        EXPECT_TRUE(c->IsResultsPassed());
        EXPECT_EQ(c->GetSpecificationName(), "RevE");
        EXPECT_EQ(c->GetValidationSpecSet().GetSpecType(), CValidationSpecType::eHigh);
        EXPECT_EQ(c->GetClassifyRunInfo().GetRegionEfficiencyValues(), kEfficiencies);
    }
}

}  // namespace
