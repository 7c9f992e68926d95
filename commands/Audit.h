// The audit trail of the validation database or of a control kit database: its entries listed,
// and the chain and the records it covers verified. Both only read; the file is never written.
#pragma once

#include <string>
#include <vector>

#include "commands/Session.h"
#include "stores/AuditTrail.h"

namespace kxv::commands {

// Which trail: the control kit database at kitDatabase, else the session's validation database.
struct AuditListRequest {
    std::string kitDatabase;
    std::string since;   // entries from this day on, YYYY-MM-DD; empty: from the first
    std::string until;   // entries up to this day, YYYY-MM-DD; empty: to the last
    std::string object;  // entries of this object only; empty: of every object
    std::string action;  // entries whose action starts so; empty: every action
};

// The entries the request selects, oldest first. A date not of the form YYYY-MM-DD or a bad
// name is a UsageError before anything is opened, and so is no file at the path; a password
// that does not fit or a file that is not a validation database a std::runtime_error.
std::vector<kxv::audit::Entry> ListAuditTrail(const Session& session,
                                              const AuditListRequest& request);

struct AuditVerifyRequest {
    std::string kitDatabase;  // empty: the session's validation database
};

struct AuditVerifyResult {
    std::string path;                   // the file verified
    std::vector<std::string> unsound;   // the file's integrity faults; then nothing is verified
    kxv::audit::VerifyResult verified;  // the chain and its records, when the file is sound
    bool Ok() const { return unsound.empty() && verified.Ok(); }
};

// Verifies the trail of the file the request chooses. Damaged pages are an answer (unsound),
// not a failure: the records on them cannot be verified. Opening fails as ListAuditTrail's.
AuditVerifyResult VerifyAuditTrail(const Session& session, const AuditVerifyRequest& request);

}  // namespace kxv::commands
