// OLE date arithmetic on the proleptic Gregorian calendar.
#include "platform/types/COleDateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr long kSecondsPerDay = 86400;
// Days from 1970-01-01 back to the OLE epoch, 1899-12-30.
constexpr long kOleEpochFromUnix = -25569;

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long DaysFromCivil(long y, long m, long d) {
    // Counts years from March so the leap day ends the year; 1970-01-01 gives y 1969, era 4, yoe
    // 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reverses DaysFromCivil: shifts day 0 to 0000-03-01, splits into 400-year eras of 146097 days,
// then recovers the March-based year and month.
void CivilFromDays(long z, int& year, int& month, int& day) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

COleDateTime COleDateTime::GetCurrentTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return COleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

COleDateTime COleDateTime::Null() {
    COleDateTime date;
    date.m_status = null;
    return date;
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // All ranges are checked before any arithmetic; DaysInMonth allows 29 February only in leap
    // years, so it fails in a century year not divisible by 400.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        m_dt = 0.0;
        m_status = invalid;
        return 1;
    }
    // Subtracting the negative offset adds 25569 days, so 1899-12-30 gives 0 and 1970-01-01 gives
    // 25569.
    const long days = DaysFromCivil(year, month, day) - kOleEpochFromUnix;
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // Before the epoch the time pushes the value further from zero: 1899-12-29 12:00 is -1 - 0.5 =
    // -1.5.
    m_dt = days >= 0 ? days + fraction : days - fraction;
    m_status = valid;
    return 0;
}

bool COleDateTime::ParseDateTime(const CString& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int consumed = 0;
    const char* s = text;
    bool ok = false;
    // %n records how many characters matched and is not counted in the return value, so == 3 means
    // the date part matched.
    if (std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &consumed) == 3) {
        const char* rest = s + consumed;
        if (*rest == '\0') {
            ok = true;
        } else if (std::sscanf(rest, "%c%2d:%2d:%2d%n", &separator, &hour, &minute, &second,
                               &consumed) == 4 &&
                   (separator == ' ' || separator == 'T')) {
            rest += consumed;
            // Anything after the seconds other than a lone Z fails the parse; the Z is dropped,
            // not converted, so the parts are kept as written.
            ok = *rest == '\0' || (rest[0] == 'Z' && rest[1] == '\0');
        }
    }
    if (!ok) {
        m_dt = 0.0;
        m_status = invalid;
        return false;
    }
    // Range errors such as month 13 surface here through SetDateTime, which marks the object
    // invalid.
    return SetDateTime(year, month, day, hour, minute, second) == 0;
}

bool COleDateTime::GetParts(Parts& parts) const {
    if (m_status != valid || !std::isfinite(m_dt)) {
        return false;
    }
    long days = static_cast<long>(m_dt);  // truncates toward zero, as OLE dates count
    // The fraction's magnitude is the time of day on either side of the epoch: -1.5 gives days -1
    // and 43200 seconds, i.e. 1899-12-29 12:00.
    long seconds = std::lround(std::fabs(m_dt - static_cast<double>(days)) * kSecondsPerDay);
    // Rounding can reach a full day, e.g. 0.9999999 rounds to 86400 seconds, which carries into
    // the next day away from zero.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        days += m_dt >= 0 ? 1 : -1;
    }
    CivilFromDays(days + kOleEpochFromUnix, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    return true;
}

int COleDateTime::GetYear() const {
    Parts p{};
    return GetParts(p) ? p.year : -1;
}
int COleDateTime::GetMonth() const {
    Parts p{};
    return GetParts(p) ? p.month : -1;
}
int COleDateTime::GetDay() const {
    Parts p{};
    return GetParts(p) ? p.day : -1;
}
int COleDateTime::GetHour() const {
    Parts p{};
    return GetParts(p) ? p.hour : -1;
}
int COleDateTime::GetMinute() const {
    Parts p{};
    return GetParts(p) ? p.minute : -1;
}
int COleDateTime::GetSecond() const {
    Parts p{};
    return GetParts(p) ? p.second : -1;
}

CString COleDateTime::Format(const char* pattern) const {
    if (m_status == null) {
        return CString();
    }
    Parts p{};
    if (!GetParts(p)) {
        return CString("Invalid DateTime");
    }
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = -1;
    const long days = DaysFromCivil(p.year, p.month, p.day);
    // C++ % keeps the sign of days, so +11 lifts it above zero before the final % 7: days 0 gives
    // 4, days -1 gives 3, with Sunday as 0.
    tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // Zero-based day of the year, which strftime's %j and %U read.
    tm.tm_yday = static_cast<int>(days - DaysFromCivil(p.year, 1, 1));
    char buffer[256];
    // strftime returns 0 when the result would not fit in 256 bytes, giving an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return CString(buffer, static_cast<int>(length));
}

bool operator==(const COleDateTime& a, const COleDateTime& b) {
    // Statuses must match first, so a valid date of 0.0 differs from Null() although both hold
    // 0.0.
    if (a.m_status != b.m_status) {
        return false;
    }
    // Two null dates are the same "no date"; an invalid date equals nothing.
    return a.m_status == COleDateTime::null ||
           (a.m_status == COleDateTime::valid && a.m_dt == b.m_dt);
}
