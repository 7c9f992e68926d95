/*
 * Tests the date and number helpers of CKaxUtility: trimming trailing zeros, converting a UTC date
 * to local time, reading the current UTC time, checking expiration dates against today, and the
 * null default date and display formats. TimeZone fixes TZ for one scope so that zone-dependent
 * results are the same on every machine.
 */
#include "platform/utility/CKaxUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Fixes the process time zone for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        // Kept apart from m_old so that an unset TZ is restored as unset, not as an empty value.
        m_hadOld = old != nullptr;
        m_old = old ? old : "";
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ; without it, conversions could keep using the old
        // zone.
        tzset();
    }
    ~TimeZone() {
        if (m_hadOld) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_hadOld;
    std::string m_old;
};

}  // namespace

TEST(KaxUtilityTest, TrimZerosUntilOneDecimal) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.3000", "127.3"}, {"207.0000", "207.0"}, {"32.0800", "32.08"},
        {"0.0593", "0.0593"},  {"41.2800", "41.28"},  {"5.", "5."},
        {"100", "100"},        {"0.0000", "0.0"},     {"", ""},
    };
    // Zeros are trimmed only after the decimal point and stop one digit after it, so "207.0000"
    // keeps "207.0". "5." and "100" have nothing to trim.
    for (const auto& [input, expected] : cases) {
        CString text(input);
        CKaxUtility::TrimZerosUntilOneDecimal(text);
        EXPECT_EQ(text, expected) << input;
    }
}

TEST(KaxUtilityTest, LocalTimeFollowsTheZone) {
    const COleDateTime utc(2026, 7, 1, 22, 30, 0);
    {
        // The second call crosses midnight and the year: January is UTC-6, so 2026-01-01 00:00 UTC
        // becomes 18:00 on December 31.
        TimeZone zone("America/Chicago");  // daylight saving: UTC-5 in July
        EXPECT_EQ(CKaxUtility::GetLocalTime(utc).Format("%Y-%m-%d %H:%M:%S"),
                  "2026-07-01 17:30:00");
        EXPECT_EQ(CKaxUtility::GetLocalTime(COleDateTime(2026, 1, 1, 0, 0, 0))
                      .Format("%Y-%m-%d %H:%M:%S"),
                  "2025-12-31 18:00:00");
    }
    {
        TimeZone zone("Asia/Tokyo");
        // Tokyo is UTC+9, so 22:30 UTC moves past midnight to 07:30 on July 2.
        EXPECT_EQ(CKaxUtility::GetLocalTime(utc).Format("%Y-%m-%d %H:%M"), "2026-07-02 07:30");
    }
    // A null date comes back null instead of being shifted.
    EXPECT_EQ(CKaxUtility::GetLocalTime(COleDateTime::Null()), COleDateTime::Null());
}

TEST(KaxUtilityTest, CurrentGmtIsNowInUtc) {
    // Under a zone nine hours from UTC, a local time would miss by far more than the five seconds
    // allowed.
    const TimeZone zone("Asia/Tokyo");
    const std::time_t now = std::time(nullptr);
    const COleDateTime gmt = CKaxUtility::GetCurrentGMTDateTime();
    // Unix seconds become days, and 25569 is the day count of 1970-01-01 (70 years of 365 days
    // plus 17 leap days plus the two days of December 1899).
    const double unixDays = static_cast<double>(now) / 86400.0 + 25569.0;
    EXPECT_NEAR(gmt.m_dt, unixDays, 5.0 / 86400.0);
    // Holds only if the value is a whole number of seconds.
    EXPECT_DOUBLE_EQ(std::round(gmt.m_dt * 86400.0), gmt.m_dt * 86400.0);  // whole second
}

TEST(KaxUtilityTest, ExpirationDateCountsThroughItsDay) {
    const COleDateTime now = COleDateTime::GetCurrentTime();
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    COleDateTime invalid;
    invalid.SetStatus(COleDateTime::invalid);
    // The expiration day itself still passes; only days before today fail.
    EXPECT_TRUE(CKaxUtility::IsExpirationDateOK(today));
    EXPECT_TRUE(CKaxUtility::IsExpirationDateOK(COleDateTime(today.m_dt + 1)));
    EXPECT_FALSE(CKaxUtility::IsExpirationDateOK(COleDateTime(today.m_dt - 1)));
    EXPECT_FALSE(CKaxUtility::IsExpirationDateOK(COleDateTime(2008, 10, 15, 0, 0, 0)));
    EXPECT_FALSE(CKaxUtility::IsExpirationDateOK(CKaxUtility::GetDefaultDateTime()));
    EXPECT_FALSE(CKaxUtility::IsExpirationDateOK(invalid));
}

TEST(KaxUtilityTest, DefaultDateIsNullAndFormatsAreIso) {
    COleDateTime date(39736.0);
    // Overwrites a valid date with the null default.
    CKaxUtility::GetDefaultDateTime(date);
    EXPECT_EQ(date.GetStatus(), COleDateTime::null);
    EXPECT_EQ(date, CKaxUtility::GetDefaultDateTime());
    const COleDateTime when(2026, 12, 12, 13, 5, 22);
    EXPECT_EQ(when.Format(CKaxUtility::GetUniversalDateDisplayFormat()), "2026-12-12");
    EXPECT_EQ(when.Format(CKaxUtility::GetUniversalDateTimeDisplayFormat()), "2026-12-12 13:05:22");
}
