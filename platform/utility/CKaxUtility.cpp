// Date conversions go through the C library so that TZ and daylight saving are honoured.
#include "platform/utility/CKaxUtility.h"

#include <ctime>

namespace {

// std::tm counts years from 1900 and months from 0, so both are shifted back. For example, tm_year
// 124 and tm_mon 0 become year 2024 and month 1.
COleDateTime FromTm(const std::tm& tm) {
    return COleDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

}  // namespace

COleDateTime CKaxUtility::GetCurrentGMTDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r breaks the instant down in UTC, whatever TZ says.
    gmtime_r(&now, &utc);
    return FromTm(utc);
}

COleDateTime CKaxUtility::GetLocalTime(const COleDateTime& utc) {
    if (utc.GetStatus() != COleDateTime::valid) {
        return utc;
    }
    std::tm tm{};
    tm.tm_year = utc.GetYear() - 1900;
    tm.tm_mon = utc.GetMonth() - 1;
    tm.tm_mday = utc.GetDay();
    tm.tm_hour = utc.GetHour();
    tm.tm_min = utc.GetMinute();
    tm.tm_sec = utc.GetSecond();
    // timegm reads the fields as UTC, so no local offset is applied twice. localtime_r then
    // applies TZ and the daylight saving in force at that instant.
    const std::time_t when = timegm(&tm);
    std::tm local{};
    localtime_r(&when, &local);
    return FromTm(local);
}

bool CKaxUtility::IsExpirationDateOK(const COleDateTime& date) {
    if (date.GetStatus() != COleDateTime::valid) {
        return false;
    }
    const COleDateTime now = COleDateTime::GetCurrentTime();
    // Both sides are cut to midnight, so only the day counts. An expiration day equal to today
    // still passes.
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    const COleDateTime expirationDay(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
    return expirationDay.GetStatus() == COleDateTime::valid && !(expirationDay < today);
}

void CKaxUtility::GetDefaultDateTime(COleDateTime& date) {
    date = COleDateTime::Null();
}

COleDateTime CKaxUtility::GetDefaultDateTime() {
    return COleDateTime::Null();
}

void CKaxUtility::TrimZerosUntilOneDecimal(CString& text) {
    const int point = text.Find('.');
    if (point < 0) {
        return;
    }
    int keep = text.GetLength();
    // Stops at one digit after the point. For "207.0000", point is 3, so keep drops from 8 to 5,
    // giving "207.0". For "32.0800", it stops at the '8', giving "32.08". "5." is left unchanged.
    while (keep > point + 2 && text[keep - 1] == '0') {
        --keep;
    }
    text = text.Left(keep);
}
