// The audit trail entries of the accounts and signatures stores.
#pragma once

#include <optional>
#include <string>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"

namespace kxv::accounts {

// Makes user the operator of the entries this process writes from now on (the account that
// signed in), keeping the reason given.
void SetAuditOperator(const std::string& user);

// Records a change in the database's audit trail, in the caller's transaction.
void RecordAudit(CKXDatabase& database, const std::string& action, const std::string& object,
                 const std::optional<std::string>& oldValue,
                 const std::optional<std::string>& newValue);

// The SHA-256 (hex) of the run's stored rows in the canonical form the audit trail verifies
// records by; empty when the run has no row.
std::string RunRecordSha256(CKXDatabase& database, const COleDateTime& run);

}  // namespace kxv::accounts
