// Fluidics specification: its text, unrefused values, equality across variants.
#include <gtest/gtest.h>

#include <memory>

#include "specs/CFluidicsSpecData.h"

namespace {

// The value is printed with one decimal after "< or = ": 2 becomes "2.0%" and 0.5 becomes "0.5%".
TEST(FluidicsSpecTest, CarryOverText) {
    for (const auto& c : {std::pair<double, const char*>{0.5, "< or = 0.5%"},
                          std::pair<double, const char*>{2, "< or = 2.0%"}}) {
        CString label;
        CString value;
        CFluidicsLowSpecData("RevA", c.first).GetCarryOverSpecString(label, value);
        EXPECT_EQ(label, "% Carryover");
        EXPECT_EQ(value, c.second);
    }
}

// SetCarryOverPercent keeps 150 even though AcceptableCarryOverPercent reports 100, so the setter
// does not clamp to the acceptable value.
TEST(FluidicsSpecTest, AnyPercentIsStored) {
    CFluidicsHighSpecData spec("RevA", 4);
    spec.SetCarryOverPercent(150);
    EXPECT_EQ(spec.GetCarryOverPercentVal(), 150);
    EXPECT_EQ(spec.AcceptableCarryOverPercent(), 100);
}

// Equality compares the name, case-sensitively, and the percent, but not the variant, so low and
// high with equal values are equal. Each clone keeps its source's variant and value.
TEST(FluidicsSpecTest, LowAndHighWithEqualValuesCompareEqualAndCloneKeepsVariant) {
    const CFluidicsLowSpecData low("RevA", 4);
    const CFluidicsHighSpecData high("RevA", 4);
    EXPECT_TRUE(low == high);
    EXPECT_FALSE(low == CFluidicsLowSpecData("RevA", 4.5));
    EXPECT_FALSE(low == CFluidicsLowSpecData("revA", 4));
    const std::unique_ptr<CFluidicsSpecData> lowClone(low.Clone());
    const std::unique_ptr<CFluidicsSpecData> highClone(high.Clone());
    EXPECT_EQ(lowClone->GetSpecType(), CValidationSpecType::eLow);
    EXPECT_EQ(highClone->GetSpecType(), CValidationSpecType::eHigh);
    EXPECT_EQ(highClone->GetCarryOverPercentVal(), 4);
}

}  // namespace
