// The kxv program as a client of the instrument service: the command line goes to the service,
// which runs it on its own database; what the command prints comes back to this process's
// standard output and error, its questions are answered from this process's standard input,
// and the files it names are read and written here, with the user's own rights.
#pragma once

#include <string>
#include <vector>

#include "service/ServiceConfig.h"

namespace kxv::service {

// A command line argument that names a file.
struct FileArgument {
    std::size_t index = 0;  // its position in the arguments
    bool output = false;    // written by the command (else read)
};

// Runs the command line args (without the program's name) through the service on the bus of
// mode, and returns the command's exit code; 1 when the service cannot be reached, stopped
// during the call or did not answer in time (one line on stderr).
int RunThroughService(Mode mode, const std::vector<std::string>& args,
                      const std::vector<FileArgument>& files);

}  // namespace kxv::service
