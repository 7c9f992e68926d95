// Expired control numbers: the date rule, the entry of a run that went on with one, its mark.
#include "stores/ExpiredControl.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/utility/CKaxUtility.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"

namespace kxv::store {

namespace {

std::string DateText(const COleDateTime& date) {
    // Uses the program's universal date display format. The same text goes into the audit entry
    // and, through it, into the mark.
    return date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str();
}

std::string Mark(const std::string& date) {
    return "Control number expired on " + date;
}

}  // namespace

std::optional<long> DaysUntilExpiration(const COleDateTime& expiration) {
    // A null or invalid date gives nullopt before the current time is even read.
    if (expiration.GetStatus() != COleDateTime::valid) {
        return std::nullopt;
    }
    const COleDateTime now = COleDateTime::GetCurrentTime();
    // Both dates are cut to midnight, so the time of day never matters. An expiration at any hour
    // of yesterday gives -1; one at any hour of today gives 0.
    const COleDateTime today(now.GetYear(), now.GetMonth(), now.GetDay(), 0, 0, 0);
    const COleDateTime day(expiration.GetYear(), expiration.GetMonth(), expiration.GetDay(), 0, 0,
                           0);
    // Rebuilding the date from its parts can still yield an invalid date, and then no day count is
    // given.
    if (day.GetStatus() != COleDateTime::valid) {
        return std::nullopt;
    }
    // Both are midnights: whole days apart.
    return std::lround(day.m_dt - today.m_dt);
}

bool IsControlExpired(const COleDateTime& expiration) {
    const std::optional<long> days = DaysUntilExpiration(expiration);
    // No date counts as not expired, and 0 days (expiring today) is not yet expired.
    return days && *days < 0;
}

std::string ExpiredControlMark(const COleDateTime& expiration) {
    return Mark(DateText(expiration));
}

std::string ExpiryNearness(bool expired, const std::optional<long>& daysLeft) {
    // expired is checked first, so it wins over any daysLeft.
    if (expired) {
        return " (expired)";
    }
    if (!daysLeft) {
        return "";
    }
    return *daysLeft == 0   ? std::string(" (expires today)")
           : *daysLeft == 1 ? std::string(" (expires in 1 day)")
                            : " (expires in " + std::to_string(*daysLeft) + " days)";
}

std::string ExpiredControlText(const std::string& number, const COleDateTime& expiration) {
    return "control number " + number + " expired on " + DateText(expiration);
}

std::optional<COleDateTime> ExpiredControlNeedingReason(CKXDatabase& database,
                                                        const CValidationInput& input) {
    const COleDateTime& expiration = input.GetControlExpirationDate();
    // Both must hold: a passed date and CFR mode. The CFR lookup is skipped when the date has not
    // passed.
    if (!IsControlExpired(expiration) || !kxv::accounts::IsCfrOn(database)) {
        return std::nullopt;
    }
    return expiration;
}

bool IsReasonGiven(const std::optional<std::string>& reason) {
    // Only spaces and tabs count as blanks. An absent or all-blank reason is no reason; any other
    // character, a newline included, makes one.
    return reason && reason->find_first_not_of(" \t") != std::string::npos;
}

void RecordExpiredControl(CKXDatabase& database, const COleDateTime& run,
                          const CValidationInput& input, const CKXDatabase::Operator& who) {
    // The entry's object is the run's key, which ExpiredControlMarkOf filters on. Its JSON text
    // holds the expiration that reader parses back.
    kxv::audit::Append(database,
                       {kExpiredControlAction, kxv::audit::RunKey(run), std::nullopt,
                        kxv::audit::JsonObject()
                            .Text("control_number", input.GetControlNumber().str())
                            .Text("expiration", DateText(input.GetControlExpirationDate()))
                            .Str()},
                       who);
}

std::string ExpiredControlMarkOf(const CKXDatabase& database, const COleDateTime& run) {
    kxv::audit::Filter filter;
    filter.object = kxv::audit::RunKey(run);
    // The filter matches by prefix, so the exact action is checked again in the loop.
    filter.actionPrefix = kExpiredControlAction;
    for (const kxv::audit::Entry& entry : kxv::audit::ReadEntries(database, filter)) {
        if (entry.action != kExpiredControlAction || !entry.newValue) {
            continue;
        }
        // Parsing does not throw: malformed text yields a value that is not an object, and the
        // entry is skipped. The first usable entry gives the mark, from the date text as it was
        // recorded.
        const nlohmann::json recorded = nlohmann::json::parse(*entry.newValue, nullptr, false);
        if (recorded.is_object() && recorded.contains("expiration") &&
            recorded["expiration"].is_string()) {
            return Mark(recorded["expiration"].get<std::string>());
        }
    }
    return "";
}

}  // namespace kxv::store
