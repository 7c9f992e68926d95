// Reporter specification: constructor argument order, display texts, equality and variants.
#include <gtest/gtest.h>

#include <memory>

#include "specs/CReporterSpecData.h"

namespace {

using Range = CReporterSpecData::Range;

// The parameters follow the order in the comment. The defaults make a low RevA spec whose expected
// list, slope, dynamic range and cutoffs match the built-in RevA low row.
CReporterLowSpecData MakeLow(const CString& name = "RevA",
                             std::vector<double> expected = {0, 0.33, 1.51, 16.6, 40, 119, 667}) {
    // name, expected, slope, dynamic range, linearity, sensitivity, threshold, accuracy
    return CReporterLowSpecData(name, expected, {33.94, 39.42}, {4.33, 4.45}, 0.995, 100, 6, 90);
}

// Most arguments are doubles and could be swapped without a compile error, so each field is read
// back on its own.
TEST(ReporterSpecTest, ConstructorArgumentsLandInTheirFields) {
    const CReporterLowSpecData spec = MakeLow();
    EXPECT_EQ(spec.GetSpecName(), "RevA");
    EXPECT_EQ(spec.GetExpected().size(), 7u);
    EXPECT_EQ(spec.GetValidSlopeRange(), Range(33.94, 39.42));
    EXPECT_EQ(spec.GetValidDynamicRange(), Range(4.33, 4.45));
    EXPECT_EQ(spec.GetLinearityMinCutoff(), 0.995);
    EXPECT_EQ(spec.GetSensitivityMaxCutoff(), 100);
    EXPECT_EQ(spec.GetThersholdMaxCutoff(), 6);
    EXPECT_EQ(spec.GetAccuracyPercentMinCutoff(), 90);
}

// Formats differ per field. Linearity keeps its decimals ("> 0.995"). Accuracy prints two decimals
// with a percent sign. Sensitivity and threshold print as integers with MESF and MFI. Dynamic
// range prints two decimals.
TEST(ReporterSpecTest, DisplayStrings) {
    using Getter = void (CReporterSpecData::*)(CString&, CString&) const;
    struct Case {
        Getter getter;
        const char* label;
        const char* value;
    };
    const Case cases[] = {
        {&CReporterSpecData::GetLinearitySpecStr, "Linearity", "> 0.995"},
        {&CReporterSpecData::GetAccuracySpecStrs, "Accuracy", "> 90.00%"},
        {&CReporterSpecData::GetSensitivitySpecStrs, "Sensitivity", "< 100 MESF"},
        {&CReporterSpecData::GetThersholdSpecStrs, "Threshold", "< 6 MFI"},
        {&CReporterSpecData::GetDynamicRangeSpecStrs, "Dynamic Range", "4.33 - 4.45"},
        {&CReporterSpecData::GetSlopeRangeSpecStrs, "Slope", "33.94 - 39.42"},
    };
    const CReporterLowSpecData spec = MakeLow();
    for (const Case& c : cases) {
        CString label = "old";
        CString value = "old";
        (spec.*c.getter)(label, value);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(value, c.value);
    }
}

// Trailing zeros are dropped but at least one decimal stays: 127.3 prints as "127.3", 207 as
// "207.0", and 0.0593 keeps all four digits.
TEST(ReporterSpecTest, SlopeTextKeepsSignificantDecimalsOnly) {
    struct Case {
        Range slope;
        const char* text;
    };
    const Case cases[] = {{{32.08, 41.28}, "32.08 - 41.28"},
                          {{127.3, 207}, "127.3 - 207.0"},
                          {{0.0593, 0.0799}, "0.0593 - 0.0799"}};
    for (const Case& c : cases) {
        CReporterLowSpecData spec = MakeLow();
        spec.SetValidSlopeRange(c.slope);
        CString label;
        CString value;
        spec.GetSlopeRangeSpecStrs(label, value);
        EXPECT_EQ(value, c.text);
    }
}

// Equality ignores the variant, so a low and a high spec with identical fields compare equal.
TEST(ReporterSpecTest, EqualityComparesEveryField) {
    EXPECT_TRUE(MakeLow() == MakeLow());
    // A low and a high specification with equal fields are equal.
    const CReporterHighSpecData high("RevA", {0, 0.33, 1.51, 16.6, 40, 119, 667}, {33.94, 39.42},
                                     {4.33, 4.45}, 0.995, 100, 6, 90);
    EXPECT_TRUE(MakeLow() == high);

    struct Case {
        const char* what;
        void (*change)(CReporterSpecData&);
    };
    // Each case changes exactly one field. "expected prefix" drops the last element, so equality
    // must compare list lengths and not only the shared elements.
    const Case cases[] = {
        {"expected prefix",
         [](CReporterSpecData& s) {
             s.SetExpected({0, 0.33, 1.51, 16.6, 40, 119});
         }},
        {"expected value",
         [](CReporterSpecData& s) {
             s.SetExpected({0, 0.33, 1.51, 16.6, 40, 119, 668});
         }},
        {"slope",
         [](CReporterSpecData& s) {
             s.SetValidSlopeRange({33.94, 39.43});
         }},
        {"dynamic range",
         [](CReporterSpecData& s) {
             s.SetValidDynamicRange({4.32, 4.45});
         }},
        {"linearity", [](CReporterSpecData& s) { s.SetLinearityMinCutoff(0.99); }},
        {"accuracy", [](CReporterSpecData& s) { s.SetAccuracyPercentMinCutoff(91); }},
        {"sensitivity", [](CReporterSpecData& s) { s.SetSensitivityMaxCutoff(101); }},
        {"threshold", [](CReporterSpecData& s) { s.SetThersholdMaxCutoff(7); }},
    };
    // A fresh spec is built on each pass, so only one change is present when comparing.
    for (const Case& c : cases) {
        CReporterLowSpecData changed = MakeLow();
        c.change(changed);
        EXPECT_FALSE(changed == MakeLow()) << c.what;
    }
    EXPECT_FALSE(MakeLow("RevA") == MakeLow("reva"));
}

// The setters do no checking: a reversed slope, a negative linearity and 1e9 are all stored as
// given.
TEST(ReporterSpecTest, SettersStoreAnyValue) {
    CReporterLowSpecData spec = MakeLow();
    spec.SetValidSlopeRange({50, 10});
    spec.SetLinearityMinCutoff(-3);
    spec.SetSensitivityMaxCutoff(1e9);
    EXPECT_EQ(spec.GetValidSlopeRange(), Range(50, 10));
    EXPECT_EQ(spec.GetLinearityMinCutoff(), -3);
    EXPECT_EQ(spec.GetSensitivityMaxCutoff(), 1e9);
}

// `out` starts as {1, 2, 3} and comes back empty for an empty expected list, so the call replaces
// the list instead of appending to it.
TEST(ReporterSpecTest, ExpectedValuesForCalculationsReplaceTheOutList) {
    std::vector<double> out{1, 2, 3};
    MakeLow("x", {}).GetExpectedValuesForcalculations(out);
    EXPECT_TRUE(out.empty());
    MakeLow().GetExpectedValuesForcalculations(out);
    EXPECT_EQ(out, MakeLow().GetExpected());
}

// The clone is read after its source is destroyed, so it must own its copy of the expected list.
// It keeps the high variant and the threshold of 5.
TEST(ReporterSpecTest, CloneIsADeepCopyOfTheSameVariant) {
    auto source = std::make_unique<CReporterHighSpecData>("RevA", std::vector<double>{0, 1, 2},
                                                          Range{1, 2}, Range{3, 4}, 0.9, 10, 5, 80);
    const std::unique_ptr<CReporterSpecData> clone(source->Clone());
    const std::unique_ptr<CReporterSpecData> lowClone(MakeLow().Clone());
    source.reset();
    EXPECT_EQ(clone->GetSpecType(), CValidationSpecType::eHigh);
    EXPECT_EQ(clone->GetExpected(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(clone->GetThersholdMaxCutoff(), 5);
    EXPECT_EQ(lowClone->GetSpecType(), CValidationSpecType::eLow);
}

}  // namespace
