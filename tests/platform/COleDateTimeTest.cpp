/*
 * Tests a date type that stores days counted from 1899-12-30 (0.0), with the time of day as the
 * fraction and a status of valid, null or invalid. Dates are built from parts, read back through
 * getters, printed with strftime-style patterns, parsed from ISO text and compared.
 */
#include "platform/types/COleDateTime.h"

#include <gtest/gtest.h>

TEST(COleDateTimeTest, CountsDaysFromTheOleEpoch) {
    struct Case {
        int year, month, day, hour, minute, second;
        double value;
    };
    // 1900-01-01 is day 2 (Dec 30 is 0, Dec 31 is 1), and noon adds 0.5, giving 2.5. 1899-12-29
    // 06:00 is day -1 with six hours (0.25), stored as -1.25 rather than -0.75.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},   {1899, 12, 31, 0, 0, 0, 1.0},
        {1900, 1, 1, 12, 0, 0, 2.5},    {2008, 10, 15, 0, 0, 0, 39736.0},
        {1899, 12, 29, 6, 0, 0, -1.25},  // before the epoch the fraction still counts forward
    };
    for (const Case& c : cases) {
        const COleDateTime date(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(date.GetStatus(), COleDateTime::valid);
        EXPECT_DOUBLE_EQ(date.m_dt, c.value) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.GetYear(), c.year);
        EXPECT_EQ(date.GetMonth(), c.month);
        EXPECT_EQ(date.GetDay(), c.day);
        EXPECT_EQ(date.GetHour(), c.hour);
    }
}

TEST(COleDateTimeTest, RoundTripsThroughPartsAndFormat) {
    const COleDateTime date(2026, 12, 12, 13, 5, 22);
    // Rebuilding from its own getters must give an equal date, so parts and value convert both
    // ways without drift.
    const COleDateTime again(date.GetYear(), date.GetMonth(), date.GetDay(), date.GetHour(),
                             date.GetMinute(), date.GetSecond());
    EXPECT_EQ(again, date);
    EXPECT_EQ(date.GetMinute(), 5);
    EXPECT_EQ(date.GetSecond(), 22);
    EXPECT_EQ(date.Format("%Y-%m-%d %H:%M:%S"), "2026-12-12 13:05:22");
    // 2026 is not a leap year, so January to November hold 334 days and December 12 is day 346.
    EXPECT_EQ(date.Format("%A %j"), "Saturday 346");

    COleDateTime parsed;
    // The T separator and Z suffix must parse back to the same value.
    ASSERT_TRUE(parsed.ParseDateTime(date.Format("%Y-%m-%dT%H:%M:%SZ")));
    EXPECT_EQ(parsed, date);
}

TEST(COleDateTimeTest, RoundsToTheNearestSecond) {
    // 86399.6 seconds into 2008-10-15 is 23:59:59.6, which rounds up and carries into the next
    // day.
    const COleDateTime almostMidnight(39736.0 + 86399.6 / 86400.0);
    EXPECT_EQ(almostMidnight.Format("%Y-%m-%d %H:%M:%S"), "2008-10-16 00:00:00");
    // 1e-9 of a day is about 86 microseconds, too little to move the rounded second.
    const COleDateTime wobbly(COleDateTime(2026, 12, 12, 13, 5, 22).m_dt + 1e-9);
    EXPECT_EQ(wobbly.GetSecond(), 22);
}

TEST(COleDateTimeTest, RejectsImpossibleDatesAndBadText) {
    EXPECT_EQ(COleDateTime(2025, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(2024, 2, 29, 0, 0, 0).GetStatus(), COleDateTime::valid);
    EXPECT_EQ(COleDateTime(2024, 13, 1, 0, 0, 0).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(COleDateTime(2024, 1, 1, 24, 0, 0).GetStatus(), COleDateTime::invalid);
    // Empty input, an impossible day, a time without seconds, an offset other than Z, words and
    // trailing characters.
    for (const char* text : {"", "2024-02-30", "2024-01-01 12:00", "2024-01-01T12:00:00+01",
                             "yesterday", "2024-01-01x"}) {
        COleDateTime date;
        EXPECT_FALSE(date.ParseDateTime(text)) << text;
        // A failed parse also marks the object invalid.
        EXPECT_EQ(date.GetStatus(), COleDateTime::invalid) << text;
    }
    COleDateTime dateOnly;
    EXPECT_TRUE(dateOnly.ParseDateTime("2008-10-15"));
    EXPECT_DOUBLE_EQ(dateOnly.m_dt, 39736.0);
}

TEST(COleDateTimeTest, EqualityFollowsStatusThenValue) {
    const COleDateTime zero;
    const COleDateTime null = COleDateTime::Null();
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    COleDateTime otherNull(5.0);
    otherNull.SetStatus(COleDateTime::null);

    EXPECT_EQ(COleDateTime(39736.0), COleDateTime(2008, 10, 15, 0, 0, 0));
    EXPECT_NE(COleDateTime(39736.0), COleDateTime(39736.5));
    EXPECT_NE(null, zero);  // a null date and a valid 0.0 differ
    // Two nulls are equal whatever their stored values, while an invalid date differs even from
    // itself.
    EXPECT_EQ(null, otherNull);
    EXPECT_NE(invalid, invalid);
    EXPECT_EQ(null.Format("%Y"), "");
    EXPECT_EQ(invalid.Format("%Y"), "Invalid DateTime");
    EXPECT_EQ(null.GetYear(), -1);
}
