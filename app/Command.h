// The kxv program's subcommands. Each cmd_*.cpp file registers one subcommand with a static
// registration; main() builds the command line from the registry, parses it and runs the one
// chosen. Exit codes: 0 success, 2 bad input (one clear line on stderr), 1 any other failure.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>

namespace kxv::app {

// Thrown for bad input: the message goes to stderr as one line, the exit code is 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a parsed subcommand and returns its exit code.
using Runner = std::function<int()>;

struct Command {
    std::string name;
    std::string description;
    int order = 0;  // position in the help listing
    // Adds the subcommand's options to sub and returns the runner that reads them.
    std::function<Runner(CLI::App& sub)> setup;
};

// Returns true so that a command file can register itself with a static initialiser.
bool RegisterCommand(Command command);

}  // namespace kxv::app
