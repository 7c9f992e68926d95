// Running a shell command in a test and reading what it prints.
#pragma once

#include <string>

namespace kxv::test {

// What command (run by /bin/sh) prints on standard output. status, when given, receives the
// command's exit status as pclose gives it, or -1 when the command could not be started.
std::string CommandOutput(const std::string& command, int* status = nullptr);

}  // namespace kxv::test
