// Passwords of the accounts: read from the terminal without echo, or from standard input one a
// line when it is not a terminal; never from the command line. Every command asks for the
// acting account's password first, then for a new password and its confirmation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/database/KXDatabase.h"
#include "stores/Accounts.h"

namespace kxv::app {

// One password line; a UsageError when standard input has none left.
std::string ReadAccountPassword(const std::string& prompt);
// A new password, entered twice alike and not empty (read twice whether or not standard input
// is a terminal, so piped lines and typing give the same answers).
std::string ReadNewAccountPassword(const std::string& prompt);

// Signs user in with the password read now: the actor of its changes, with reason. A refusal
// (wrong password, which is counted, or an unknown, disabled or locked account) is a UsageError.
kxv::accounts::Actor SignInAccount(CKXDatabase& database, const std::string& user,
                                   const std::string& prompt,
                                   const std::optional<std::string>& reason = std::nullopt);
// The same for a change of the accounts, which needs an administrator: another role is a
// UsageError before anything else is asked (the change checks it again).
kxv::accounts::Actor SignInAdministrator(CKXDatabase& database, const std::string& user);

}  // namespace kxv::app
