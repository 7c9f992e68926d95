// The kxv program's subcommands. Each cmd_*.cpp file makes one subcommand; main() lists them in
// one table, builds the command line from it, parses it and runs the one chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>

#include "commands/Names.h"
#include "commands/Session.h"
#include "commands/StoredRuns.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"

namespace kxv::app {

// Bad input: the message goes to stderr as one line, the exit code is 2. The names the
// commands take are checked, and printed, by the shared rules below the program.
using kxv::commands::CheckName;
using kxv::commands::JsonText;
using kxv::commands::kMaxNameLength;
using kxv::commands::Printable;
using kxv::commands::UsageError;
using kxv::commands::WholeNumber;
// The session of a command, stored runs and the database path, from the API.
using kxv::commands::ReadValidationDatabase;
using kxv::commands::RunKey;
using kxv::commands::Session;
using kxv::commands::StoredRun;
using kxv::commands::ValidationDatabasePath;

// The program's exit codes, mapped from outcomes in this one place.
enum ExitCode : int {
    kExitSuccess = 0,   // done; for a check: yes (passed, intact)
    kExitFailure = 1,   // any other failure, one line on stderr
    kExitBadInput = 2,  // bad input or a refused change, one line on stderr; nothing changed
    kExitNo = 3,        // the check ran and the answer is no
};

// Runs a parsed subcommand and returns its exit code.
using Runner = std::function<int()>;

struct Command {
    std::string name;
    std::string description;
    // Adds the subcommand's options to sub and returns the runner that reads them.
    std::function<Runner(CLI::App& sub)> setup;
};

// The subcommands, one function each (cmd_NAME.cpp); main lists them in the order of the help.
Command JudgeCommand();
Command ValidateCommand();
Command WatchCommand();
Command ControlsCommand();
Command SpecsCommand();
Command ResultsCommand();
Command TrendCommand();
Command ShowCommand();
Command SignCommand();
Command ReportCommand();
Command AuditCommand();
Command UsersCommand();
Command DbCommand();
Command KitCommand();
Command ServerCommand();
Command SyncCommand();
Command ServiceCommand();

}  // namespace kxv::app
