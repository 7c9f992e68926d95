// What an insider with the same login could take from kxv's surroundings: the lab server's
// secrets from the environment of the programs kxv starts, the database key and passwords from
// a core dump, the files kxv makes from their modes, and an account from a weak stored hash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

class SecretsInsiderTest : public KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase("insider-key");
    }
    static mode_t Mode(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    }
    void StoreARun() const {
        const Outcome o = Kxv("validate --yes --type optics --measurements " +
                              Source("examples/reve-high-pass.json"));
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
};

// Every variable libpq reads may carry a secret or lead to one (a password, a password file, a
// service file with passwords, a client key); no program kxv starts speaks to the lab server.
TEST_F(SecretsInsiderTest, NoLibpqVariableReachesAStartedProgram) {
    StoreARun();
    const std::filesystem::path env = m_scratch / "print.env";
    std::ofstream(m_scratch / "print") << "#!/bin/sh\nenv > '" << env.string() << "'\n";
    std::filesystem::permissions(m_scratch / "print", std::filesystem::perms::owner_all);
    const ScopedEnv print("KXV_PRINT_COMMAND", (m_scratch / "print").string());
    std::vector<std::unique_ptr<ScopedEnv>> libpq;
    for (const char* name : {"PGPASSWORD", "PGPASSFILE", "PGSERVICEFILE", "PGSERVICE", "PGSSLKEY",
                             "PGSSLCERT", "PGUSER", "PGHOST"}) {
        libpq.push_back(std::make_unique<ScopedEnv>(name, std::string("pg-value-") + name));
    }
    const Outcome o = Kxv("report --run latest --print --out " + Scratch("run.xlsx"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::string seen = ReadAll(env);
    EXPECT_NE(seen.find("PATH="), std::string::npos);
    EXPECT_EQ(seen.find("pg-value-"), std::string::npos) << seen;
}

// kxv killed by a signal that dumps core, while it holds the database key and waits for a
// password: no core file is written, even where the caller's limits allow one.
TEST_F(SecretsInsiderTest, NoCoreDumpWhileASecretIsHeld) {
    const auto killedWithQuit = [&](const std::vector<std::string>& command) {
        int input[2];
        EXPECT_EQ(pipe(input), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &unlimited);
            if (chdir(m_scratch.c_str()) != 0 || dup2(input[0], 0) < 0) {
                _exit(127);
            }
            close(input[1]);
            std::vector<char*> argv;
            for (const std::string& word : command) {
                argv.push_back(const_cast<char*>(word.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        // Long enough to open the database with its key and ask the first password.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGQUIT);
        int status = 0;
        waitpid(pid, &status, 0);
        close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        return WIFSIGNALED(status) && WCOREDUMP(status);
    };
    // The machine dumps the core of a program that allows it; else nothing can be seen here.
    if (!killedWithQuit({"/bin/sleep", "30"})) {
        GTEST_SKIP() << "this machine writes no core dumps";
    }
    for (const auto& entry : std::filesystem::directory_iterator(m_scratch)) {
        if (entry.path().filename().string().rfind("core", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    StoreARun();
    EXPECT_FALSE(killedWithQuit({std::string(std::getenv("KXV_BIN_DIR")) + "/kxv", "users", "add",
                                 "ann", "--full-name", "Ann Admin", "--role", "administrator"}));
    for (const auto& entry : std::filesystem::directory_iterator(m_scratch)) {
        EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
    }
}

// Files kxv makes hold results, records or keys: the owner's alone, whatever the umask leaves.
TEST_F(SecretsInsiderTest, NewDatabasesBackupsAndReportsAreTheOwnersAlone) {
    std::ofstream(m_scratch / "soffice")
        << "#!/bin/sh\nwhile [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; shift; done\n"
           "mkdir -p \"$out\" && echo %PDF-1.4 > \"$out/$(basename \"$1\" .xlsx).pdf\"\n";
    std::filesystem::permissions(m_scratch / "soffice", std::filesystem::perms::owner_all);
    const ScopedEnv path("PATH", m_scratch.string() + ":" + std::getenv("PATH"));
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0600}, {0, 0600}, {077, 0600}, {0177, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        for (const char* made : {"validation.mdb", "backup.mdb", "run.xlsx", "run.pdf"}) {
            std::filesystem::remove(m_scratch / made);
        }
        const mode_t saved = umask(c.umask);
        StoreARun();
        const Outcome backup = Kxv("db backup " + Scratch("backup.mdb"));
        const Outcome report = Kxv("report --run latest --out " + Scratch("run.xlsx") + " --pdf " +
                                   Scratch("run.pdf"));
        umask(saved);
        ASSERT_EQ(backup.exitCode, 0) << backup.err;
        ASSERT_EQ(report.exitCode, 0) << report.err;
        for (const char* made : {"validation.mdb", "backup.mdb", "run.xlsx", "run.pdf"}) {
            EXPECT_EQ(Mode(m_scratch / made), c.mode) << made;
        }
    }
}

}  // namespace
}  // namespace kxv::test
