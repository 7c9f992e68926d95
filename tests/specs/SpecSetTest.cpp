// Specification sets: names, variants, and copies that never share a part.
#include <gtest/gtest.h>

#include <memory>

#include "specs/CValidationSpecSet.h"

namespace {

// Builds a low set whose four parts all carry the given name. The reporter part's expected list
// {0, 1, 2} and the classify part's last region, 100, are the values the clone test reads back
// afterwards.
std::unique_ptr<CValidationLowSpecSet> MakeLowSet(const CString& name) {
    return std::make_unique<CValidationLowSpecSet>(
        COpticsLowSpecData(name, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}),
        CReporterLowSpecData(name, {0, 1, 2}, {1, 2}, {3, 4}, 0.9, 100, 6, 90),
        CClassifyLowSpecData(name, {{1, 80}, {4, 80}, {40, 80}, {54, 80}, {100, 80}}, 75),
        CFluidicsLowSpecData(name, 4));
}

// Same shape as the low builder, but with the high part types and other reporter numbers (200 and
// 20 instead of 100 and 6). The clone test uses this set to check that a clone keeps the high
// variant.
std::unique_ptr<CValidationHighSpecSet> MakeHighSet(const CString& name) {
    return std::make_unique<CValidationHighSpecSet>(
        COpticsHighSpecData(name, {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}),
        CReporterHighSpecData(name, {0, 1, 2}, {1, 2}, {3, 4}, 0.9, 200, 20, 90),
        CClassifyHighSpecData(name, {{1, 80}, {4, 80}, {40, 80}, {54, 80}, {100, 80}}, 75),
        CFluidicsHighSpecData(name, 4));
}

// A default set has an empty name and four null parts. Cloning it must cope with the missing parts
// and gives a clone whose parts are null as well.
TEST(SpecSetTest, DefaultLowSetHasNoPartsAndNoName) {
    const CValidationLowSpecSet set;
    EXPECT_EQ(set.GetSpecName(), "");
    EXPECT_EQ(set.GetOpticsSpecData(), nullptr);
    EXPECT_EQ(set.GetReporterSpecData(), nullptr);
    EXPECT_EQ(set.GetClassifySpecData(), nullptr);
    EXPECT_EQ(set.GetFluidicsSpecData(), nullptr);
    const std::unique_ptr<CValidationSpecSet> clone(set.Clone());
    EXPECT_EQ(clone->GetOpticsSpecData(), nullptr);
}

TEST(SpecSetTest, NameAndVariantOfEachSetAndItsParts) {
    const auto low = MakeLowSet("RevA");
    const auto high = MakeHighSet("RevA");
    EXPECT_EQ(low->GetSpecName(), "RevA");
    EXPECT_EQ(high->GetSpecName(), "RevA");
    EXPECT_EQ(low->GetSpecSetType(), CValidationSpecType::eLow);
    EXPECT_EQ(high->GetSpecSetType(), CValidationSpecType::eHigh);
    // Both sets are walked through the base pointer, so the variant and part getters are reached
    // through the shared interface. Each part must report the same variant as the set that holds
    // it.
    for (const CValidationSpecSet* set : {static_cast<const CValidationSpecSet*>(low.get()),
                                          static_cast<const CValidationSpecSet*>(high.get())}) {
        const auto type = set->GetSpecSetType();
        EXPECT_EQ(set->GetOpticsSpecData()->GetSpecType(), type);
        EXPECT_EQ(set->GetReporterSpecData()->GetSpecType(), type);
        EXPECT_EQ(set->GetClassifySpecData()->GetSpecType(), type);
        EXPECT_EQ(set->GetFluidicsSpecData()->GetSpecType(), type);
    }
}

TEST(SpecSetTest, CloneOutlivesItsSourceAndViceVersa) {
    auto source = MakeHighSet("RevA");
    std::unique_ptr<CValidationSpecSet> clone(source->Clone());
    // Different addresses show the parts are copied, not shared. This is what lets the source be
    // reset on the next line while the clone's values stay readable.
    EXPECT_NE(clone->GetReporterSpecData(), source->GetReporterSpecData());
    source.reset();
    EXPECT_EQ(clone->GetSpecSetType(), CValidationSpecType::eHigh);
    EXPECT_EQ(clone->GetReporterSpecData()->GetExpected(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(clone->GetFluidicsSpecData()->GetCarryOverPercentVal(), 4);

    auto original = MakeLowSet("RevB");
    std::unique_ptr<CValidationSpecSet> second(original->Clone());
    // Destroying the clone must leave the source's parts alive: the source's last region, 100,
    // still reads back.
    second.reset();
    EXPECT_EQ(original->GetClassifySpecData()->GetBeadERegion(), 100);
}

TEST(SpecSetTest, AssignmentReplacesThePartsWithCopies) {
    // The set on the right dies at the end of this statement, so target must own copies of its
    // parts from the start.
    CValidationLowSpecSet target = *MakeLowSet("old");
    {
        const auto source = MakeLowSet("RevC");
        target = *source;
        // After this block source is destroyed, and target still reads "RevC". That only holds if
        // assignment copied the parts rather than pointing at source's.
        EXPECT_NE(target.GetOpticsSpecData(), source->GetOpticsSpecData());
    }
    EXPECT_EQ(target.GetSpecName(), "RevC");
    EXPECT_EQ(target.GetReporterSpecData()->GetSpecName(), "RevC");
    // Self-assignment must not free the parts before copying them; otherwise the read on the next
    // line would reach freed parts.
    target = target;  // self-assignment keeps the parts
    EXPECT_EQ(target.GetFluidicsSpecData()->GetSpecName(), "RevC");

    CValidationLowSpecSet empty;
    // Assigning an empty set replaces the parts with null rather than keeping the old ones.
    target = empty;
    EXPECT_EQ(target.GetOpticsSpecData(), nullptr);
}

}  // namespace
