// The audit trail entries of the accounts and signatures stores, through the audit trail.
#include "stores/AccountsAudit.h"

#include "stores/AuditTrail.h"

namespace kxv::accounts {

void RecordAudit(CKXDatabase& database, const CKXDatabase::Operator& who, const std::string& action,
                 const std::string& object, const std::optional<std::string>& oldValue,
                 const std::optional<std::string>& newValue) {
    if (kxv::audit::HasTable(database)) {
        kxv::audit::Append(database, {action, object, oldValue, newValue}, who);
    }
}

std::string RunRecordSha256(CKXDatabase& database, const COleDateTime& run) {
    return kxv::audit::RunRowsSha256(database, run);
}

}  // namespace kxv::accounts
