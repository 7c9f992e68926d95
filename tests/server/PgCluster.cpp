// The tests' PostgreSQL cluster: the server's own tools, run in a child process under the
// unprivileged account when the tests run as root (the server refuses to run as root).
#include "tests/server/PgCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <pqxx/pqxx>
#include <stdexcept>
#include <vector>

namespace kxv::test {

namespace {

// The folder of initdb and pg_ctl: the setting PG_BIN, else the newest installed server.
std::string ServerBinaries() {
    if (const char* bin = std::getenv("PG_BIN")) {
        return bin;
    }
    std::string newest;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        const std::string bin = (entry.path() / "bin").string();
        if (std::filesystem::exists(bin + "/initdb") && bin > newest) {
            newest = bin;
        }
    }
    if (newest.empty()) {
        throw std::runtime_error(
            "no PostgreSQL server under /usr/lib/postgresql (scripts/setup installs it)");
    }
    return newest;
}

// Runs program with args as `account` (nobody when root, else this user) and waits; output
// goes to log. Throws with the log's path when the program fails.
void Run(const std::vector<std::string>& args, const std::string& log) {
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0) {
                _exit(126);
            }
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed; see " + log);
    }
}

class StopAtEnd : public testing::Environment {
public:
    void TearDown() override { PgCluster::Get().Stop(); }
};

}  // namespace

PgCluster& PgCluster::Get() {
    static PgCluster* cluster = [] {
        auto* made = new PgCluster();
        testing::AddGlobalTestEnvironment(new StopAtEnd);
        return made;
    }();
    return *cluster;
}

PgCluster::PgCluster() : m_bin(ServerBinaries()) {
    // A short path: a unix socket's path has a limit of about 100 bytes.
    std::string pattern = "/tmp/kxvpg-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make the cluster's folder");
    }
    m_folder = pattern;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(m_folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + m_folder + " to the user nobody");
        }
    }
    const std::string log = m_folder + "/tools.log";
    Run({m_bin + "/initdb", "-D", m_folder + "/data", "-U", kAdmin, "--auth=trust", "-E", "UTF8",
         "--no-sync", "--no-instructions"},
        log);
    // No TCP at all; fsync off, as nothing here must outlive the test program.
    Run({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-l", m_folder + "/server.log", "-w", "-o",
         "-k " + m_folder + " -c listen_addresses= -F", "start"},
        log);
    m_running = true;
}

void PgCluster::Stop() {
    if (!m_running) {
        return;
    }
    m_running = false;
    try {
        Run({m_bin + "/pg_ctl", "-D", m_folder + "/data", "-m", "immediate", "-w", "stop"},
            m_folder + "/tools.log");
    } catch (const std::exception&) {
        // Removing the folder below takes the socket away; the server then stops by itself.
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string PgCluster::NewDatabase() {
    const std::string name = "lab" + std::to_string(++m_databases);
    pqxx::connection admin(Connection("postgres", kAdmin));
    pqxx::nontransaction tx(admin);
    tx.exec("create database " + tx.quote_name(name));
    return name;
}

std::string PgCluster::Connection(const std::string& database, const std::string& user) const {
    return "host=" + m_folder + " dbname=" + database + " user=" + user;
}

}  // namespace kxv::test
