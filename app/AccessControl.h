// Who makes a change, as the kxv program asks it: the --as, --user and --reason given, and the
// account's password read now. Whether that actor may make the change is decided by the change
// itself, inside its transaction; nothing here lets a change through.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "app/AuditOptions.h"
#include "commands/Session.h"

namespace kxv::app {

// Every --as names an account, whichever command reads it: checked before a prompt or a
// message could echo it.
void CheckAsNames(const CLI::App& root);

// The session of a command: the database --db names (or KXV_DB, or the default), the caller
// the options give; passwords are read from the terminal (or standard input), notes printed
// on stderr.
kxv::commands::Session MakeSession(const std::string& dbOption,
                                   const ActorOptions& actor = ActorOptions());

}  // namespace kxv::app
