// Reading account passwords and signing accounts in.
#include "app/PasswordInput.h"

#include <iostream>

#include "app/Command.h"
#include "platform/utility/UserInput.h"

namespace kxv::app {

// The prompt is written to stderr only for a terminal, so piped input gets no prompt text. The
// newline after reading ends the prompt line on the terminal.
std::string ReadAccountPassword(const std::string& prompt) {
    std::string line;
    const bool terminal = kxv::InputIsTerminal();
    if (terminal) {
        std::cerr << prompt << std::flush;
    }
    const bool read = kxv::ReadInputLine(line, true);
    if (terminal) {
        std::cerr << "\n";
    }
    if (!read) {
        // The message names the prompt up to its first colon: "Password for ana: " gives
        // "(Password for ana)". A prompt without a colon is used whole, because find returns npos.
        throw UsageError("no password was given (" + prompt.substr(0, prompt.find(':')) + ")");
    }
    return line;
}

// An empty first entry fails before any second read. The second entry must match the first byte
// for byte.
std::string ReadNewAccountPassword(const std::string& prompt) {
    const std::string password = ReadAccountPassword(prompt);
    if (password.empty()) {
        throw UsageError("a password must not be empty; nothing was changed");
    }
    if (ReadAccountPassword("Again: ") != password) {
        throw UsageError("the two entries differ; nothing was changed");
    }
    return password;
}

void PrintRecoveryCode(const std::string& code) {
    std::cout << "Recovery code: " << code << "\n"
              << "It is shown this once: keep it sealed, away from the administrators. It frees "
                 "a locked administrator once (kxv users unlock NAME --recovery-code); kxv users "
                 "recovery-code --as ADMINISTRATOR makes a new one.\n";
}

}  // namespace kxv::app
