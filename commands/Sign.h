// An electronic signature of a stored run by a reviewer, who gives the password every time. The
// signature names the signer, the time, the meaning and the comment, and is bound to the
// SHA-256 of the run's stored rows.
#pragma once

#include <optional>
#include <string>

#include "commands/Session.h"
#include "stores/Signatures.h"

namespace kxv::commands {

struct SignRunRequest {
    std::string key;      // the run's key, or "latest"
    std::string meaning;  // kxv::accounts::kReviewed, kApproved or kRejected
    std::string signer;   // the account that signs, asked for its password through the session
    std::optional<std::string> comment;
};

struct SignRunResult {
    std::string runKey;  // the key of the run signed
    kxv::accounts::Signature signature;
};

// Signs the run as the signer, signed in now; the run's overall verdict is the report's.
// UsageError, nothing written: a bad key, signer name or comment (before the database is opened),
// no database (none is made), a key that names no run (before the password is asked), a refused
// sign-in, or a signature the rules refuse (see kxv::accounts::Sign).
SignRunResult SignRun(const Session& session, const SignRunRequest& request);

}  // namespace kxv::commands
