// A throwaway PostgreSQL cluster for the tests of the lab server: made with initdb in a
// temporary folder, listening only on a unix socket in that folder, run as an unprivileged
// user when the tests run as root, and stopped and removed when the test program ends. One
// cluster serves a whole test program; each test takes a database of its own.
#pragma once

#include <string>

namespace kxv::test {

class PgCluster {
public:
    // The cluster, started on first use.
    static PgCluster& Get();

    // A new, empty database; its name.
    std::string NewDatabase();
    // A libpq connection string for database as user (the cluster trusts every local user;
    // the roles' rights, not passwords, are what the tests check).
    std::string Connection(const std::string& database, const std::string& user) const;
    // The administrator, who owns the cluster.
    static constexpr const char* kAdmin = "kxv_admin";

    void Stop();

private:
    PgCluster();
    std::string m_folder;
    std::string m_bin;
    int m_databases = 0;
    bool m_running = false;
};

}  // namespace kxv::test
