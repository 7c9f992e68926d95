// COleDateTime: an OLE automation date, the date type of every stored row and display.
// The value counts days since 1899-12-30 00:00; the fraction is the time of day. Before that
// day the value is negative and its fraction still counts forward from midnight, as OLE does.
#pragma once

#include "platform/types/CString.h"

class COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // A valid date of value 0.0 (1899-12-30 00:00), the initial value of stored date fields.
    COleDateTime() = default;
    explicit COleDateTime(double value) : m_dt(value) {}
    COleDateTime(int year, int month, int day, int hour, int minute, int second) {
        SetDateTime(year, month, day, hour, minute, second);
    }

    // Now, in the local time zone (TZ honoured).
    static COleDateTime GetCurrentTime();
    // A null date: no date at all.
    static COleDateTime Null();

    // Sets from parts; an impossible date (month 13, 31 February, year outside 100..9999)
    // makes the object invalid. Returns 0 on success, 1 when invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

    // Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS" with an optional
    // trailing "Z". On failure the object becomes invalid and false is returned.
    bool ParseDateTime(const CString& text);

    // Parts of a valid date, rounded to the nearest second; -1 for a null or invalid one.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // strftime-style pattern; a null date gives "", an invalid one "Invalid DateTime".
    CString Format(const char* pattern) const;

    // Equal when the statuses are equal and, for valid dates, the values are equal; two null
    // dates are equal, an invalid date equals nothing.
    friend bool operator==(const COleDateTime& a, const COleDateTime& b);
    friend bool operator!=(const COleDateTime& a, const COleDateTime& b) { return !(a == b); }
    // Orders by value; meaningful for valid dates.
    friend bool operator<(const COleDateTime& a, const COleDateTime& b) { return a.m_dt < b.m_dt; }
    friend bool operator>(const COleDateTime& a, const COleDateTime& b) { return b < a; }
    friend bool operator<=(const COleDateTime& a, const COleDateTime& b) { return !(b < a); }
    friend bool operator>=(const COleDateTime& a, const COleDateTime& b) { return !(a < b); }

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    struct Parts {
        int year, month, day, hour, minute, second;
    };
    bool GetParts(Parts& parts) const;
};
