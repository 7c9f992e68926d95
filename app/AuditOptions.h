// --user and --reason of the commands that change records: who the audit trail names as the
// operator of the change, and why it was made.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace kxv::app {

// Adds --reason TEXT, and --user NAME unless the command has a --user of its own, to a command
// that changes records.
void AddAuditOptions(CLI::App& command, bool withUser = true);
// Checks the options given and makes them the operator of every entry this process writes:
// the --user given, else the system user. Bad names are a UsageError. Run before the command.
void ApplyAuditOptions();
// For a command with a --user of its own: that user (empty: the system user) with --reason.
void ApplyAuditOptions(const std::string& user);

}  // namespace kxv::app
