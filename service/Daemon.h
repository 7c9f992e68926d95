// The instrument service: holds the validation database and its key, and runs the kxv commands
// its callers ask for on the message bus. Each call runs the kxv program as a worker of this
// service's account, on the service's database with the service's settings: the caller's
// command line goes in, with the contents of the files it reads; what the command prints, its
// questions and the files it writes go back to the caller. The caller's operating-system user
// is the one the bus names for its connection.
#pragma once

#include <string>

#include "service/ServiceConfig.h"

namespace kxv::service {

// Serves calls on the bus of settings until SIGTERM or SIGINT; program is the kxv program the
// workers run. Returns the exit code of the service: 0 after a signal, 1 when it cannot take
// its name on the bus or its state folder is not its own (a message on stderr).
int RunDaemon(const ServiceSettings& settings, const std::string& program);

}  // namespace kxv::service
