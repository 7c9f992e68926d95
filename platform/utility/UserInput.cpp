// The user's input. Under the instrument service a line is asked for over the channel the
// service gave this process: one request line ("L" for a line, "S" for a secret line), and one
// answer: "1" and the line, or "0" at the end of the client's input.
#include "platform/utility/UserInput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <streambuf>

namespace kxv {

namespace {

int g_channel = -1;             // the service's channel; -1: standard input
bool g_clientTerminal = false;  // whether the client's input is a terminal

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the instrument service's input channel is closed");
        }
        done += static_cast<std::size_t>(n);
    }
}

// Asks the client for a line over the channel.
bool AskClient(std::string& line, bool secret) {
    WriteAll(g_channel, secret ? "S\n" : "L\n");
    std::string answer;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(g_channel, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the instrument service's input channel is closed");
        }
        if (c == '\n') {
            break;
        }
        answer += c;
    }
    if (answer.empty() || answer[0] != '1') {
        return false;
    }
    line = answer.substr(1);
    return true;
}

// std::cin over the channel: each line asked for when the reader needs it.
class ClientInputBuffer : public std::streambuf {
protected:
    int_type underflow() override {
        std::string line;
        if (!AskClient(line, false)) {
            return traits_type::eof();
        }
        m_line = line + "\n";
        setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
        return traits_type::to_int_type(m_line[0]);
    }

private:
    std::string m_line;
};

bool ReadTerminalLine(std::string& line, bool secret) {
    termios saved{};
    const bool quiet = secret && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    return read;
}

}  // namespace

bool InputIsTerminal() {
    return g_channel >= 0 ? g_clientTerminal : ::isatty(STDIN_FILENO) != 0;
}

bool ReadInputLine(std::string& line, bool secret) {
    const bool read = g_channel >= 0 ? AskClient(line, secret)
                                     : ReadTerminalLine(line, secret && InputIsTerminal());
    if (read && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return read;
}

bool ServesServiceCall() {
    return g_channel >= 0;
}

void TakeInputFromServiceClient() {
    const char* fd = std::getenv("KXV_SERVICE_INPUT_FD");
    if (fd == nullptr || *fd == '\0') {
        return;
    }
    g_channel = std::atoi(fd);
    const char* terminal = std::getenv("KXV_SERVICE_TERMINAL");
    g_clientTerminal = terminal != nullptr && std::string(terminal) == "1";
    static ClientInputBuffer buffer;
    std::cin.rdbuf(&buffer);
}

}  // namespace kxv
