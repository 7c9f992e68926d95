// Classify specification: beads A to E by region rank, texts, equality and variants.
#include <gtest/gtest.h>

#include <memory>

#include "specs/CClassifySpecData.h"

namespace {

// std::map orders by key, so these entries iterate as regions 34, 38, 54, 73, 77 whatever the
// initializer order.
const std::map<int, double> kCutoffs{{77, 90}, {34, 95}, {54, 92}, {38, 94}, {73, 91}};

// Beads A to E take the regions in ascending key order, each with its own cutoff: A is 34 with 95
// and E is 77 with 90. Bead values print with one decimal after "> ". The DD efficiency text uses
// "> or =" followed by two spaces.
TEST(ClassifySpecTest, BeadsAreTheRegionsInAscendingOrder) {
    const CClassifyLowSpecData spec("RevA", kCutoffs, 80);
    EXPECT_EQ(spec.GetBeadARegion(), 34);
    EXPECT_EQ(spec.GetBeadBRegion(), 38);
    EXPECT_EQ(spec.GetBeadCRegion(), 54);
    EXPECT_EQ(spec.GetBeadDRegion(), 73);
    EXPECT_EQ(spec.GetBeadERegion(), 77);
    EXPECT_EQ(spec.GetMinPercentCutoffBeadA(), 95);
    EXPECT_EQ(spec.GetMinPercentCutoffBeadB(), 94);
    EXPECT_EQ(spec.GetMinPercentCutoffBeadC(), 92);
    EXPECT_EQ(spec.GetMinPercentCutoffBeadD(), 91);
    EXPECT_EQ(spec.GetMinPercentCutoffBeadE(), 90);

    CString label;
    CString value;
    spec.GetBeadASpecStr(label, value);
    EXPECT_EQ(label, "Bead A (34)");
    EXPECT_EQ(value, "> 95.0%");
    spec.GetBeadESpecStr(label, value);
    EXPECT_EQ(label, "Bead E (77)");
    EXPECT_EQ(value, "> 90.0%");
    spec.GetDDEfficiencySpecStr(label, value);
    EXPECT_EQ(label, "DD Efficiency");
    EXPECT_EQ(value, "> or =  80.0%");
}

// Four regions, six regions or none all give 0 for every bead region and cutoff. The texts then
// read "Bead C (0)" and "> 0.0%".
TEST(ClassifySpecTest, WithoutExactlyFiveRegionsNoBeadExists) {
    std::map<int, double> four = kCutoffs;
    four.erase(77);
    std::map<int, double> six = kCutoffs;
    six[99] = 50;
    for (const auto& map : {four, six, std::map<int, double>{}}) {
        const CClassifyHighSpecData spec("x", map, 80);
        EXPECT_EQ(spec.GetBeadARegion(), 0);
        EXPECT_EQ(spec.GetBeadERegion(), 0);
        EXPECT_EQ(spec.GetMinPercentCutoffBeadA(), 0.0);
        EXPECT_EQ(spec.GetMinPercentCutoffBeadE(), 0.0);
        CString label;
        CString value;
        spec.GetBeadCSpecStr(label, value);
        EXPECT_EQ(label, "Bead C (0)");
        EXPECT_EQ(value, "> 0.0%");
    }
}

// Equality pairs cutoffs by rank, not by region number. {1, 4, 40, 54, 100} with 95, 94, 92, 91,
// 90 equals kCutoffs. A case change in the name, a DD efficiency of 81, or one changed cutoff each
// break equality.
TEST(ClassifySpecTest, EqualityIgnoresRegionNumbersButNotCutoffsOrNames) {
    const CClassifyLowSpecData spec("RevA", kCutoffs, 80);
    const CClassifyLowSpecData otherRegions("RevA",
                                            {{1, 95}, {4, 94}, {40, 92}, {54, 91}, {100, 90}}, 80);
    EXPECT_TRUE(spec == otherRegions);
    EXPECT_FALSE(spec == CClassifyLowSpecData("reva", kCutoffs, 80));
    EXPECT_FALSE(spec == CClassifyLowSpecData("RevA", kCutoffs, 81));
    std::map<int, double> changed = kCutoffs;
    changed[77] = 89;
    EXPECT_FALSE(spec == CClassifyLowSpecData("RevA", changed, 80));
}

// The clone is read after its source is destroyed, so it must hold its own map, and it keeps the
// high variant. A low spec with an empty map clones as low.
TEST(ClassifySpecTest, CloneKeepsVariantAndCopiesTheMap) {
    auto source = std::make_unique<CClassifyHighSpecData>("RevA", kCutoffs, 80);
    const std::unique_ptr<CClassifySpecData> clone(source->Clone());
    source.reset();
    EXPECT_EQ(clone->GetSpecType(), CValidationSpecType::eHigh);
    EXPECT_EQ(clone->GetRegionMinCutOffs(), kCutoffs);
    const std::unique_ptr<CClassifySpecData> low(CClassifyLowSpecData("x", {}, 1).Clone());
    EXPECT_EQ(low->GetSpecType(), CValidationSpecType::eLow);
}

}  // namespace
