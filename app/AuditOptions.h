// --user, --reason and --as of the commands that change records: who the audit trail names as
// the operator of the change, why it was made, and the account that signs in to make it.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "commands/Session.h"

namespace kxv::app {

// What a command was given; each command keeps its own.
using ActorOptions = kxv::commands::Caller;

// Adds --reason TEXT to a command that changes records, --user NAME unless withUser is false
// (the command has a --user of its own), and --as NAME when withAs (a change of the records
// that needs an administrator in CFR mode).
void AddAuditOptions(CLI::App& command, ActorOptions& options, bool withUser = true,
                     bool withAs = false);

}  // namespace kxv::app
