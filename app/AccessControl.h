// Who makes a change, as the kxv program asks it: the --as, --user and --reason given, and the
// account's password read now. Whether that actor may make the change is decided by the change
// itself, inside its transaction; nothing here lets a change through.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "app/AuditOptions.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "stores/Accounts.h"

namespace kxv::app {

// Every --as names an account, whichever command reads it: checked before a prompt or a
// message could echo it.
void CheckAsNames(const CLI::App& root);

// The password of the --as account, read now; none without --as.
std::optional<std::string> ReadActorPassword(const ActorOptions& options);
// The actor of a change made through database, which takes its name as the operator of its
// entries: with --as, that account signed in with password (a refusal is a UsageError); else
// the actor the options name.
kxv::accounts::Actor SignInActor(CKXDatabase& database, const ActorOptions& options,
                                 const std::optional<std::string>& password);
// The same, reading the password now.
kxv::accounts::Actor SignInActor(CKXDatabase& database, const ActorOptions& options);

// The operator of a validation on the open validation database: in CFR mode the account
// options.user, signed in now with the password (a UsageError when it is empty, unknown,
// disabled, locked or the password is wrong); else the actor the options name. The manager's
// changes are the operator's from now on.
kxv::accounts::Actor SignInOperator(CKXVDataManager& manager, const ActorOptions& options);

}  // namespace kxv::app
