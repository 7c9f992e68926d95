// The audit trail entries of the accounts and signatures stores.
#pragma once

#include <optional>
#include <string>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"

namespace kxv::accounts {

// Records a change made by who in the database's audit trail, in the caller's transaction.
void RecordAudit(CKXDatabase& database, const CKXDatabase::Operator& who, const std::string& action,
                 const std::string& object, const std::optional<std::string>& oldValue,
                 const std::optional<std::string>& newValue);

// The SHA-256 (hex) of the run's stored rows in the canonical form the audit trail verifies
// records by; empty when the run has no row.
std::string RunRecordSha256(CKXDatabase& database, const COleDateTime& run);

}  // namespace kxv::accounts
