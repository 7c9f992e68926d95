// The audit trail entries of the accounts and signatures stores, through the audit trail.
#include "stores/AccountsAudit.h"

#include "stores/AuditTrail.h"

namespace kxv::accounts {

void SetAuditOperator(const std::string& user) {
    kxv::audit::Operator who = kxv::audit::CurrentOperator();
    who.user = user;
    kxv::audit::SetOperator(who);
}

void RecordAudit(CKXDatabase& database, const std::string& action, const std::string& object,
                 const std::optional<std::string>& oldValue,
                 const std::optional<std::string>& newValue) {
    kxv::audit::Record(database, {action, object, oldValue, newValue});
}

std::string RunRecordSha256(CKXDatabase& database, const COleDateTime& run) {
    return kxv::audit::RunRowsSha256(database, run);
}

}  // namespace kxv::accounts
