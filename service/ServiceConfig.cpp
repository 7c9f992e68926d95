// The settings file of the service and its clients.
#include "service/ServiceConfig.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kxv::service {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a line ending in CRLF parses like
// one ending in LF; text that is all blanks gives "".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A setting name is one or more characters from A-Z, 0-9 and '_'; a lower-case letter, a dot or an
// inner space makes the line an error in ReadConfigFile.
bool IsSettingName(const std::string& key) {
    if (key.empty()) {
        return false;
    }
    for (const char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Removes the key as it reads it, so once ReadServiceSettings has taken its own settings the map
// holds only the rest. A key that is present but has an empty value also gives the fallback.
std::string Taken(std::map<std::string, std::string>& settings, const std::string& key,
                  const std::string& fallback) {
    const auto found = settings.find(key);
    if (found == settings.end()) {
        return fallback;
    }
    std::string value = found->second;
    settings.erase(found);
    return value.empty() ? fallback : value;
}

}  // namespace

std::string ConfigDirectory() {
    // An empty KXV_CONFIG_DIR counts as unset.
    const char* dir = std::getenv("KXV_CONFIG_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/etc/kxvalidation";
}

std::map<std::string, std::string> ReadConfigFile(const std::string& dir) {
    const std::string path = dir + "/kxvalidation.conf";
    std::map<std::string, std::string> settings;
    std::ifstream in(path);
    std::string line;
    // A missing or unreadable file leaves in false, so the loop never runs and the result is
    // empty. number counts every line, blank and comment lines too, so the error names the line an
    // editor would show.
    for (int number = 1; in && std::getline(in, line); ++number) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        const auto equals = text.find('=');
        // With no '=' the key is empty and fails IsSettingName, so one throw covers both cases,
        // and equals is always found once past the check.
        const std::string key = equals == std::string::npos ? "" : Trimmed(text.substr(0, equals));
        if (!IsSettingName(key)) {
            throw std::runtime_error(path + ", line " + std::to_string(number) +
                                     ": not a setting (NAME=value)");
        }
        // A repeated key keeps its last value.
        settings[key] = Trimmed(text.substr(equals + 1));
    }
    return settings;
}

Mode ParseMode(const std::string& text) {
    if (text == "none") {
        return Mode::None;
    }
    if (text == "session") {
        return Mode::Session;
    }
    if (text == "system") {
        return Mode::System;
    }
    throw std::invalid_argument("KXV_SERVICE is \"" + text +
                                "\"; it takes none, session or system");
}

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::None:
            return "none";
        case Mode::Session:
            return "session";
        case Mode::System:
            return "system";
    }
    return "none";
}

Mode ClientMode() {
    const char* mode = std::getenv("KXV_SERVICE");
    // An empty KXV_SERVICE in the environment falls through to the file rather than meaning none.
    if (mode != nullptr && *mode != '\0') {
        return ParseMode(mode);
    }
    const auto settings = ReadConfigFile(ConfigDirectory());
    const auto found = settings.find("KXV_SERVICE");
    return found == settings.end() || found->second.empty() ? Mode::None : ParseMode(found->second);
}

ServiceSettings ReadServiceSettings(const std::string& configDir) {
    std::map<std::string, std::string> file = ReadConfigFile(configDir);
    ServiceSettings settings;
    settings.configDir = configDir;
    // Taking KXV_SERVICE here removes it from the map, so it is not handed on to the commands.
    settings.bus = ParseMode(Taken(file, "KXV_SERVICE", "system"));
    if (settings.bus == Mode::None) {
        throw std::runtime_error(configDir +
                                 "/kxvalidation.conf: the service runs on a bus: KXV_SERVICE "
                                 "is session or system");
    }
    settings.stateDir = Taken(file, "KXV_STATE_DIR", settings.stateDir);
    settings.user = Taken(file, "KXV_SERVICE_USER", settings.user);
    settings.group = Taken(file, "KXV_SERVICE_GROUP", settings.group);
    // The backup default is built after KXV_STATE_DIR is read, so KXV_STATE_DIR=/srv/kxv alone
    // puts backups in /srv/kxv/backups.
    settings.backupDir = Taken(file, "KXV_BACKUP_DIR", settings.stateDir + "/backups");
    for (auto& [key, value] : file) {
        // A prefix test: any key left after the Taken calls that starts with KXV_ goes to the
        // commands; keys without that prefix are dropped.
        if (key.rfind("KXV_", 0) == 0) {
            settings.commandSettings[key] = value;
        }
    }
    return settings;
}

std::string ServiceDatabasePath(const ServiceSettings& settings) {
    return settings.stateDir + "/KXValidationData.mdb";
}

std::string ServiceConfigHome(const ServiceSettings& settings) {
    return settings.stateDir;
}

std::string ServiceKeyFilePath(const ServiceSettings& settings) {
    return ServiceConfigHome(settings) + "/kxvalidation/db.key";
}

}  // namespace kxv::service
