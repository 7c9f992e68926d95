// The settings of the instrument service and of its clients: which way the kxv program reaches
// the validation database (in its own process, or through the service on a message bus), and
// the service's folders. Settings are KEY=VALUE lines of kxvalidation.conf in the settings
// folder; for the mode, the environment's KXV_SERVICE comes first.
#pragma once

#include <map>
#include <string>

namespace kxv::service {

// How the kxv program reaches the validation database: in its own process (none), or through
// the service on the session or the system message bus.
enum class Mode { None, Session, System };

// The service's names on the message bus.
inline constexpr const char* kBusName = "org.kxvalidation.Service1";
inline constexpr const char* kObjectPath = "/org/kxvalidation/Service1";
inline constexpr const char* kInterface = "org.kxvalidation.Service1";

// The settings folder: KXV_CONFIG_DIR, else /etc/kxvalidation.
std::string ConfigDirectory();
// The KEY=VALUE lines of DIR/kxvalidation.conf ('#' starts a comment line; blank lines are
// skipped; spaces around key and value are trimmed). No file: no settings. A line without '='
// or with a key that is not a setting name (A-Z, 0-9, '_') is a std::runtime_error naming the
// file and the line.
std::map<std::string, std::string> ReadConfigFile(const std::string& dir);
// "none", "session" or "system"; anything else is a std::invalid_argument naming the value.
Mode ParseMode(const std::string& text);
const char* ModeName(Mode mode);
// The mode of this client: KXV_SERVICE from the environment, else from the settings file of
// ConfigDirectory(), else none.
Mode ClientMode();

// What the service runs on.
struct ServiceSettings {
    std::string configDir;
    std::string stateDir = "/var/lib/kxvalidation";  // KXV_STATE_DIR: the database and its key
    Mode bus = Mode::System;                         // KXV_SERVICE: session or system
    std::string user = "kxvalidation";   // KXV_SERVICE_USER: the account the service runs as
    std::string group = "kxvalidation";  // KXV_SERVICE_GROUP: the users who may call it
    std::string backupDir;               // KXV_BACKUP_DIR; default stateDir + "/backups"
    // Every other KXV_ setting of the file, handed to the commands the service runs (such as
    // KXV_SERIAL_NUMBER or KXV_TEMPLATE_DIR).
    std::map<std::string, std::string> commandSettings;
};
// The settings of DIR/kxvalidation.conf with their defaults; KXV_SERVICE none is refused
// (std::runtime_error): a service runs on a bus.
ServiceSettings ReadServiceSettings(const std::string& configDir);

// The service's validation database: STATE/KXValidationData.mdb.
std::string ServiceDatabasePath(const ServiceSettings& settings);
// The folder the commands it runs take as their configuration home (XDG_CONFIG_HOME): the key
// file is STATE/kxvalidation/db.key.
std::string ServiceConfigHome(const ServiceSettings& settings);
std::string ServiceKeyFilePath(const ServiceSettings& settings);

}  // namespace kxv::service
