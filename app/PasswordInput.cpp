// Reading account passwords and signing accounts in.
#include "app/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "app/Command.h"

namespace kxv::app {

std::string ReadAccountPassword(const std::string& prompt) {
    std::string line;
    bool read = false;
    if (::isatty(STDIN_FILENO) != 0) {
        std::cerr << prompt << std::flush;
        termios saved{};
        const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios noEcho = saved;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        }
        read = static_cast<bool>(std::getline(std::cin, line));
        if (quiet) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        }
        std::cerr << "\n";
    } else {
        read = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!read) {
        throw UsageError("no password was given (" + prompt.substr(0, prompt.find(':')) + ")");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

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
