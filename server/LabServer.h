// The lab server: a PostgreSQL database that every instrument of a lab syncs its validation
// records into, and that reviewers read across instruments. This file connects to it and
// creates or upgrades its schema and roles.
#pragma once

#include <memory>
#include <pqxx/connection>
#include <stdexcept>
#include <string>

namespace kxv::server {

// Bad input about the server (a connection string with a password, a malformed one, a bad
// role name): nothing was done.
class ServerUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server could not be reached or refused the work; the message is one line.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The connection string to use: option when given, else the setting KXV_SERVER. It is a
// libpq connection string or URI; one that carries a password under any key (password,
// sslpassword, ...) is refused (passwords come from libpq's own sources: the password file or
// PGPASSWORD).
std::string ServerConnectionString(const std::string& option);

// libpq's message of a failure, on one line.
std::string OneLine(const std::string& text);

// The schema version this program writes and reads.
// 1: instruments, specifications, control numbers, runs and results, audit entries.
// 2: signatures.
// 3: the system user of audit entries.
constexpr int kLabSchemaVersion = 3;

class LabServer {
public:
    // Connects; ServerError with libpq's reason when the server cannot be reached.
    explicit LabServer(const std::string& connection);
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    struct Roles {
        std::string sync = "kxv_sync";      // may read and insert, never update or delete
        std::string review = "kxv_review";  // may only read
    };
    // Creates the schema or brings it to kLabSchemaVersion (or to the older version upTo, as
    // an older program would leave it), and creates the two roles where missing, with their
    // grants on every table there is. Running it again changes nothing. Returns the version the
    // schema had before (0: none).
    int Init(const Roles& roles, int upTo = kLabSchemaVersion);

    // ServerError unless the schema is at kLabSchemaVersion.
    void RequireSchema();

    pqxx::connection& Connection() { return *m_connection; }

private:
    std::unique_ptr<pqxx::connection> m_connection;
};

}  // namespace kxv::server
