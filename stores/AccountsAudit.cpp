// The audit trail entries of the accounts and signatures stores.
#include "stores/AccountsAudit.h"

namespace kxv::accounts {

void RecordAudit(CKXDatabase&, const std::string&, const std::string&,
                 const std::optional<std::string>&, const std::optional<std::string>&) {}

}  // namespace kxv::accounts

namespace kxv::accounts {
void SetAuditOperator(const std::string&) {}
std::string RunRecordSha256(CKXDatabase&, const COleDateTime&) {
    return "x";
}
}  // namespace kxv::accounts
