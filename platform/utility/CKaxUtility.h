// CKaxUtility: the date and text helpers shared by every part of the module.
#pragma once

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CKaxUtility {
public:
    // Now in UTC, to the second.
    static COleDateTime GetCurrentGMTDateTime();
    // The local time (TZ honoured) of a UTC time; a null or invalid date comes back as it is.
    static COleDateTime GetLocalTime(const COleDateTime& utc);
    // False when the date is not valid or its day lies before today (local time): a kit may be
    // used through its expiration day.
    static bool IsExpirationDateOK(const COleDateTime& date);
    // The no-date value (a null date); it displays as "NA".
    static void GetDefaultDateTime(COleDateTime& date);
    static COleDateTime GetDefaultDateTime();
    // COleDateTime::Format patterns: ISO 8601 date, and date and time.
    static const char* GetUniversalDateDisplayFormat() { return "%Y-%m-%d"; }
    static const char* GetUniversalDateTimeDisplayFormat() { return "%Y-%m-%d %H:%M:%S"; }
    // Drops trailing zeros of a decimal fraction, keeping at least one digit after the point:
    // "207.0000" becomes "207.0", "32.0800" becomes "32.08". Text without a point is kept.
    static void TrimZerosUntilOneDecimal(CString& text);
};
