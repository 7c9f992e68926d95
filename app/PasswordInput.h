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
// Shows a recovery code just made, on standard output: the only time it is shown.
void PrintRecoveryCode(const std::string& code);

}  // namespace kxv::app
