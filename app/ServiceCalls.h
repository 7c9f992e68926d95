// The kxv program as a client of the instrument service: which command lines go to the service
// (those that work on the validation database), and which of their arguments name files the
// client reads or writes itself.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kxv::app {

// Marks an option whose values name files the command reads, or writes; returns it.
CLI::Option* ReadsFile(CLI::Option* option);
CLI::Option* WritesFile(CLI::Option* option);

// The exit code of the command line args (without the program's name), parsed into app, when
// the settings send it to the instrument service: a command on the validation database (not
// one that names the lab server or a kit database instead). nullopt: it runs here. Naming a
// database of one's own (--db) or asking for a dialog (--gui) is bad input under the service.
std::optional<int> RunInService(const CLI::App& app, const std::vector<std::string>& args);

// When this process runs a call of the instrument service, whether the command line may run here:
// only a command on the service's validation database, never one naming a database, a kit database,
// the lab server or a dialog, and every file it names one the service copied into this call's
// folder (the working folder). Anything else is a UsageError: the service never opens a path its
// caller names.
void CheckServedCall(const CLI::App& app);

}  // namespace kxv::app
