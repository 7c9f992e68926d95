// What the commands that talk to the lab server share: the --server option and the mapping
// of the server layer's failures to the program's exit codes.
#pragma once

#include <functional>
#include <string>

namespace kxv::app {

// Runs body and returns its exit code; a bad connection string or other bad input about the
// server becomes a UsageError (exit 2), a server that cannot be reached or refuses the work
// one line on stderr and exit 1, a refused audit chain one line and exit 3.
int WithServerErrors(const std::function<int()>& body);

}  // namespace kxv::app
