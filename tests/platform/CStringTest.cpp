/*
 * Tests a string class: printf-style formatting, clamped substrings and searches, trimming,
 * comparison with and without case, replacement and concatenation.
 */
#include "platform/types/CString.h"

#include <gtest/gtest.h>

TEST(CStringTest, FormatsWithThePatternsOfTheDisplayStrings) {
    struct Case {
        CString actual;
        const char* expected;
    };
    CString range, cutoff, withName, percent;
    // %.0f prints 3509.4 as 3509, and prints the exact half 4290.5 as 4290, as the C library
    // rounds it.
    range.Format("%.0f - %.0f", 3509.4, 4290.5);
    // %% prints one percent sign, and the two spaces after "=" are kept as written.
    cutoff.Format("> or =  %.1f%%", 80.0);
    withName.Format("%s (%s)", "9999991", "High");
    percent.Format("< or = %.1f%%", 0.5);
    const Case cases[] = {
        {range, "3509 - 4290"},
        {cutoff, "> or =  80.0%"},
        {withName, "9999991 (High)"},
        {percent, "< or = 0.5%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(CStringTest, FormatHandlesTextsLongerThanAnyFixedBuffer) {
    const std::string longText(5000, 'x');
    CString text;
    text.Format("[%s]", longText.c_str());
    // 5000 characters plus two brackets, so the output is longer than any small fixed buffer.
    EXPECT_EQ(text.GetLength(), 5002);
    text.AppendFormat("%d", 42);
    EXPECT_EQ(text.Right(3), "]42");
}

TEST(CStringTest, SubstringsClampToTheText) {
    const CString text("Optics  ");
    EXPECT_EQ(text.Left(6), "Optics");
    // Counts past the end clamp to the whole text and negative counts to empty. "Optics  " has
    // eight characters, so a start of 10 or 20 finds nothing.
    EXPECT_EQ(text.Left(100), text);
    EXPECT_EQ(text.Left(-1), "");
    EXPECT_EQ(text.Mid(2, 3), "tic");
    EXPECT_EQ(text.Mid(20), "");
    EXPECT_EQ(text.Right(2), "  ");
    EXPECT_EQ(text.Find("cs"), 4);
    EXPECT_EQ(text.Find('z'), -1);
    EXPECT_EQ(text.Find("t", 10), -1);
    // Positions are zero-based, so in a\b\c the last backslash is at index 3.
    EXPECT_EQ(CString("a\\b\\c").ReverseFind('\\'), 3);
}

TEST(CStringTest, TrimCompareAndReplace) {
    CString text("  Reporter  ");
    EXPECT_EQ(text.Trim(), "Reporter");
    EXPECT_EQ(CString("HIGH").CompareNoCase("high"), 0);
    EXPECT_NE(CString("KXM_VRT4_SIGNATURE").Compare("kxm_vrt4_signature"), 0);
    CString quoted("O'Brien's");
    // Replace returns how many replacements it made.
    EXPECT_EQ(quoted.Replace("'", "''"), 2);
    EXPECT_EQ(quoted, "O''Brien''s");
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_EQ(CString("ab") + "c" + CString("d"), "abcd");
}
