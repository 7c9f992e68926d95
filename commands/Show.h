// One stored run with every procedure it has, judged again, and the signatures given to it.
#pragma once

#include <string>
#include <vector>

#include "commands/Session.h"
#include "commands/StoredRuns.h"
#include "stores/Signatures.h"

namespace kxv::commands {

struct ShowRequest {
    std::string key;  // the run's key, or "latest"
};

struct ShowResult {
    StoredRun run;
    std::vector<kxv::accounts::Signature> signatures;  // oldest first, each judged now
    std::string expiredControl;  // "Control number expired on DATE" when it was; else empty
};

// The run with the key, from the session's database opened read-only. A malformed key is a
// UsageError before the database is opened; no run with it, a UsageError too.
ShowResult ShowRun(const Session& session, const ShowRequest& request);

}  // namespace kxv::commands
