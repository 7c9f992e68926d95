// Who may change the validation database in CFR mode: the commands that change its records
// (control numbers, the file itself) need an administrator, who signs in with --as NAME and
// the password before anything else is read.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "stores/Accounts.h"

namespace kxv::app {

// Adds --as NAME to every command that changes records of the validation database.
void AddAdministratorOption(CLI::App& root);
// Run after parsing, before the chosen command: when that command changes records and the
// database is in CFR mode (or --as was given), the administrator signs in now; a refusal is a
// UsageError and nothing runs. The administrator becomes the operator of the audit entries.
// The --as of any command is checked here as a name, before a prompt or message shows it.
void CheckAdministrator(const CLI::App& root);

// The operator of a validation: in CFR mode the account user, signed in now with the password
// (a UsageError when user is empty, unknown, disabled, locked or the password is wrong);
// nullopt when the database at path does not exist yet or is not in CFR mode.
std::optional<kxv::accounts::Account> SignInOperator(const std::string& path,
                                                     const std::string& user);

}  // namespace kxv::app
