// A control number past its expiration date. In CFR mode a validation run goes on with one
// only for a reason, recorded as a validation.expired-control entry of the audit trail whose
// object is the run's key; every reader of the run (the verdict, show, the report) marks the
// run from that entry, so a run is marked exactly when a reason was given for it.
#pragma once

#include <optional>
#include <string>

#include "input/CValidationInput.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"

namespace kxv::store {

constexpr char kExpiredControlAction[] = "validation.expired-control";

// Days from today to the expiration date, by calendar day in local time: 0 when it expires
// today, negative once it has passed; nullopt for no date (the null date) or one not valid.
std::optional<long> DaysUntilExpiration(const COleDateTime& expiration);
// Whether a control number with this expiration date has expired: a date before today. A
// number without a date has not.
bool IsControlExpired(const COleDateTime& expiration);

// "Control number expired on YYYY-MM-DD".
std::string ExpiredControlMark(const COleDateTime& expiration);
// How near an expiration is, as a list shows it beside the date: " (expired)", " (expires
// today)", " (expires in 1 day)", " (expires in N days)"; empty when neither (no daysLeft).
std::string ExpiryNearness(bool expired, const std::optional<long>& daysLeft);
// "control number NUMBER expired on YYYY-MM-DD", which a refusal names.
std::string ExpiredControlText(const std::string& number, const COleDateTime& expiration);

// The expiration date of input's control number when a run of it needs a reason to start:
// the database is in CFR mode and the date has passed. nullopt when it needs none.
std::optional<COleDateTime> ExpiredControlNeedingReason(CKXDatabase& database,
                                                        const CValidationInput& input);

// Whether reason gives one: some text besides blanks.
bool IsReasonGiven(const std::optional<std::string>& reason);

// Records that the run keyed run started with input's expired control number, by who and for
// who's reason: {"control_number":..,"expiration":"YYYY-MM-DD"}. In the caller's transaction.
void RecordExpiredControl(CKXDatabase& database, const COleDateTime& run,
                          const CValidationInput& input, const CKXDatabase::Operator& who);

// The mark of the stored run keyed run: ExpiredControlMark of the date its entry records;
// empty when the run has no such entry. Reads only.
std::string ExpiredControlMarkOf(const CKXDatabase& database, const COleDateTime& run);

}  // namespace kxv::store
