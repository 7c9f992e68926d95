// The call a waiting worker is given: one line on its channel, a JSON object {"args": [...],
// "folder": "...", "settings": {"NAME": "value", ...}} (see Daemon.cpp).
#include "service/Worker.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kxv::service {

std::optional<std::vector<std::string>> WaitForCall() {
    const char* spare = std::getenv("KXV_SERVICE_SPARE");
    const char* channel = std::getenv("KXV_SERVICE_INPUT_FD");
    if (spare == nullptr || std::string(spare) != "1" || channel == nullptr) {
        return std::nullopt;
    }
    ::unsetenv("KXV_SERVICE_SPARE");
    const int fd = std::atoi(channel);
    std::string line;
    for (char c = 0;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::exit(0);  // no call came
        }
        if (c == '\n') {
            break;
        }
        line += c;
    }
    const nlohmann::json call = nlohmann::json::parse(line);
    for (const auto& [name, value] : call.at("settings").items()) {
        ::setenv(name.c_str(), value.get<std::string>().c_str(), 1);
    }
    if (::chdir(call.at("folder").get<std::string>().c_str()) != 0) {
        std::exit(1);
    }
    return call.at("args").get<std::vector<std::string>>();
}

}  // namespace kxv::service
