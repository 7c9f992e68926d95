/*
 * Runs command through popen and returns everything it writes to standard output, read in
 * 4096-byte chunks until end of file; status, when given, receives pclose's result, or -1 when
 * popen fails.
 */
#include "tests/support/CommandOutput.h"

#include <cstdio>

namespace kxv::test {

std::string CommandOutput(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return output;
    }
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    const int closed = pclose(pipe);
    if (status != nullptr) {
        *status = closed;
    }
    return output;
}

}  // namespace kxv::test
