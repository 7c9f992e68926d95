// Optics specification: display texts, equality, variants and the range validity rule.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "specs/COpticsSpecData.h"

namespace {

using Range = COpticsSpecData::Range;

// The constructor takes arguments in this order: name, DD median, CL1 median, CL1 CV, CL2 median,
// CL2 CV, RP1 median, RP1 CV.
COpticsHighSpecData MakeHigh(const CString& name = "RevA") {
    return COpticsHighSpecData(name, {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302}, {3, 8},
                               {3509, 4290}, {4, 10});
}

// Reaches the protected rule the way an editing subclass would.
class RangeJudge : public COpticsLowSpecData {
public:
    // The ranges are empty because only the static Valid is used; an instance is never built.
    RangeJudge() : COpticsLowSpecData("x", {}, {}, {}, {}, {}, {}, {}) {}
    static bool Valid(const Range& range, const Range& acceptable) {
        return IsRangeValid(range, acceptable);
    }
};

// Label and value start as "old", so each getter must overwrite both outputs. Medians print as
// integers, while CV ranges print with two decimals: {2, 7} gives "2.00 - 7.00".
TEST(OpticsSpecTest, DisplayStrings) {
    const COpticsHighSpecData spec = MakeHigh();
    using Getter = void (COpticsSpecData::*)(CString&, CString&) const;
    struct Case {
        Getter getter;
        const char* label;
        const char* value;
    };
    const Case cases[] = {
        {&COpticsSpecData::GetDDMedianSpecStr, "DD Median", "4774 - 6593"},
        {&COpticsSpecData::GetCL1MedianSpecStr, "CL1 Median", "3383 - 4135"},
        {&COpticsSpecData::GetCL1PrecentCVSpecStr, "CL1 CV%", "2.00 - 7.00"},
        {&COpticsSpecData::GetCL2MedianSpecStr, "CL2 Median", "3520 - 4302"},
        {&COpticsSpecData::GetCL2PrecentCVSpecStr, "CL2 CV%", "3.00 - 8.00"},
        {&COpticsSpecData::GetRP1MedianSpecStr, "RP1 Median", "3509 - 4290"},
        {&COpticsSpecData::GetRP1PrecentCVSpecStr, "RP1 CV%", "4.00 - 10.00"},
    };
    for (const Case& c : cases) {
        CString label = "old";
        CString value = "old";
        (spec.*c.getter)(label, value);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(value, c.value);
    }
}

// Every limit takes part: moving only the RP1 CV upper limit from 10 to 10.5 breaks equality.
// Names are compared case-sensitively.
TEST(OpticsSpecTest, EqualityComparesNameAndEveryLimit) {
    EXPECT_TRUE(MakeHigh() == MakeHigh());
    EXPECT_FALSE(MakeHigh("RevA") == MakeHigh("RevB"));
    EXPECT_FALSE(MakeHigh("RevA") == MakeHigh("reva"));
    const COpticsHighSpecData other("RevA", {4774, 6593}, {3383, 4135}, {2, 7}, {3520, 4302},
                                    {3, 8}, {3509, 4290}, {4, 10.5});
    EXPECT_FALSE(MakeHigh() == other);
}

// The clone keeps the variant and compares equal to a freshly built source.
TEST(OpticsSpecTest, CloneKeepsTheVariant) {
    const std::unique_ptr<COpticsSpecData> high(MakeHigh().Clone());
    EXPECT_EQ(high->GetSpecType(), CValidationSpecType::eHigh);
    EXPECT_TRUE(*high == MakeHigh());
    const COpticsLowSpecData low("RevA", {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2});
    const std::unique_ptr<COpticsSpecData> lowClone(low.Clone());
    EXPECT_EQ(lowClone->GetSpecType(), CValidationSpecType::eLow);
}

// Both variants report the same bounds: DD median 1 - 10000, CL1 and CL2 medians 1 - 32768, RP1
// median 0 - 32768, and every CV 0 - 100. `r` is reused between getters, so each getter must set
// both ends.
TEST(OpticsSpecTest, AcceptableRangesOfBothVariants) {
    const COpticsLowSpecData low("x", {}, {}, {}, {}, {}, {}, {});
    const COpticsHighSpecData high("x", {}, {}, {}, {}, {}, {}, {});
    for (const COpticsSpecData* spec :
         {static_cast<const COpticsSpecData*>(&low), static_cast<const COpticsSpecData*>(&high)}) {
        Range r;
        spec->AcceptableDDMedianRange(r);
        EXPECT_EQ(r, Range(1, 10000));
        spec->AcceptableCL1MedianRange(r);
        EXPECT_EQ(r, Range(1, 32768));
        spec->AcceptableCL2MedianRange(r);
        EXPECT_EQ(r, Range(1, 32768));
        spec->AcceptableRP1MedianRange(r);
        EXPECT_EQ(r, Range(0, 32768));
        for (auto getter : {&COpticsSpecData::AcceptableCL1PercentCVRange,
                            &COpticsSpecData::AcceptableCL2PercentCVRange,
                            &COpticsSpecData::AcceptableRP1PercentCVRange}) {
            (spec->*getter)(r);
            EXPECT_EQ(r, Range(0, 100));
        }
    }
}

// A range passes only if each limit lies strictly between the bounds. {2, 9999} inside {1, 10000}
// passes, while a limit equal to 1 or to 10000 fails. Reversed limits {50, 10} pass. A NaN in
// either limit fails, because every comparison with NaN is false.
TEST(OpticsSpecTest, RangeMustLieStrictlyInsideTheAcceptableBounds) {
    struct Case {
        Range range;
        Range acceptable;
        bool valid;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{1, 5000}, {1, 10000}, false},                                   // touches the lower bound
        {{2, 9999}, {1, 10000}, true},  {{2, 10000}, {1, 10000}, false},  // touches the upper bound
        {{0, 7}, {0, 100}, false},      {{0.5, 7}, {0, 100}, true},
        {{50, 10}, {0, 100}, true},  // the order of the limits is not checked
        {{nan, 7}, {0, 100}, false},    {{0.5, nan}, {0, 100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RangeJudge::Valid(c.range, c.acceptable), c.valid)
            << c.range.first << " - " << c.range.second;
    }
}

// The target starts with the name "old" and empty ranges. After assignment it must equal the
// source in its name and all seven ranges.
TEST(OpticsSpecTest, AssignmentCopiesEveryField) {
    COpticsLowSpecData target("old", {}, {}, {}, {}, {}, {}, {});
    const COpticsLowSpecData source("RevA", {1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12},
                                    {13, 14});
    target = source;
    EXPECT_TRUE(target == source);
    EXPECT_EQ(target.GetRP1PercentCVRange(), Range(13, 14));
    EXPECT_EQ(target.GetCL2MedianRange(), Range(7, 8));
}

}  // namespace
