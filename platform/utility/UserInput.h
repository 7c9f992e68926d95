// What the user types: standard input, or, while this process runs a call of the instrument
// service, the input of the client that made the call. Every question and password the
// commands read goes through here, so both read the same lines.
#pragma once

#include <string>

namespace kxv {

// Whether the user's input is a terminal: standard input's, or the calling client's.
bool InputIsTerminal();

// Reads one line of the user's input into line, without its end ('\n', and a '\r' before it);
// false at the end of the input. A secret line is not echoed where the input is a terminal.
bool ReadInputLine(std::string& line, bool secret);

// When this process runs a call of the instrument service (the setting KXV_SERVICE_INPUT_FD
// names the service's end of the channel), the user's input is the client's from now on,
// std::cin included. Nothing otherwise.
void TakeInputFromServiceClient();
// Whether this process runs a call of the instrument service (its input is the client's).
bool ServesServiceCall();

}  // namespace kxv
