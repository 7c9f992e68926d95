// A worker's side of a call of the instrument service. The service starts each worker ahead of
// its call (the setting KXV_SERVICE_SPARE), so that a call does not wait for the program to
// load: the worker waits on its channel for the call, takes on the call's working folder and
// settings, and runs the call's command line as the kxv program would run its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kxv::service {

// For a worker started ahead of its call: waits for the call and returns its command line
// (without the program's name), once the call's folder is the working folder and its settings
// are this process's. nullopt for any other process. A channel that closes before a call
// comes ends the process (exit 0: the service has gone or let it go).
std::optional<std::vector<std::string>> WaitForCall();

}  // namespace kxv::service
