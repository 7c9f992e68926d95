// Who asks, and of which database: what every command of the API is given beside its request.
// The front end fills it in (the kxv program from its options and the terminal); the commands
// check it, open the database and sign the caller in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "stores/Accounts.h"

namespace kxv::commands {

// Who asks for a change: the name and reason the audit trail records, and the account that
// signs in to make it.
struct Caller {
    std::string user;                   // who makes the change; empty: the system user
    std::optional<std::string> reason;  // why it is made, kept with its audit entry
    std::string as;                     // the account that signs in for it; empty: none
};

// The password of an account, asked with the prompt when a command signs one in.
using PasswordSource = std::function<std::string(const std::string& prompt)>;
// A note for the caller: one line that is neither a result nor an error.
using NoteSink = std::function<void(const std::string& note)>;

struct Session {
    std::string database;  // the validation database's path
    Caller caller;
    PasswordSource password;  // none: a command that must sign an account in refuses
    NoteSink note;            // none: notes are dropped
};

// The session's note sink, or one that drops them.
void Note(const Session& session, const std::string& note);

// The actor the caller names, not signed in: caller.user, else the system user, with the
// reason. A bad name or an empty reason is a UsageError.
kxv::accounts::Actor NamedActor(const Caller& caller);
// user signed in with the password the session gives for it, with reason: the actor of its
// changes. A refusal (wrong password, which is counted, or an unknown, disabled or locked
// account) is a UsageError.
kxv::accounts::Actor SignInAccount(CKXDatabase& database, const Session& session,
                                   const std::string& user,
                                   const std::optional<std::string>& reason = std::nullopt);
// The actor of a change made through database, which takes its name as the operator of its
// entries: caller.as signed in, else the actor the caller names.
kxv::accounts::Actor SignInCaller(CKXDatabase& database, const Session& session);
// caller.as signed in for a change of the accounts, which needs an administrator: another
// role is a UsageError before anything else is asked (the change checks it again).
kxv::accounts::Actor SignInAdministrator(CKXDatabase& database, const Session& session);

// The operator of a validation on the open validation database: in CFR mode the account
// caller.user, signed in now with the password (a UsageError when it is empty, unknown,
// disabled, locked or the password is wrong); else the actor the caller names. The manager's
// changes are the operator's from now on.
kxv::accounts::Actor SignInOperator(CKXVDataManager& manager, const Session& session);

}  // namespace kxv::commands
