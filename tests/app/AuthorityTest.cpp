// Authority in CFR mode through the kxv program, where the check cannot be read first: another
// process holding the database's lock, and a second process changing the accounts while a
// command waits for a password.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

constexpr char kKey[] = "authority-test-key";

// Another process holding the lock bytes of the database file as a writer on its way to a
// commit holds them: it needs no key. It lets go after holdMs, or never (holdMs < 0) until
// it is ended.
class LockHolder {
public:
    LockHolder(const std::string& path, int holdMs) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            const int file = open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000;  // the pending byte, the reserved byte, the shared range
            lock.l_len = 512;
            const char held = file >= 0 && fcntl(file, F_SETLK, &lock) == 0 ? '1' : '0';
            if (write(ready[1], &held, 1) != 1) {
                _exit(1);
            }
            if (holdMs < 0) {
                pause();
            }
            usleep(static_cast<useconds_t>(holdMs) * 1000);
            _exit(0);
        }
        close(ready[1]);
        char held = '0';
        m_held = read(ready[0], &held, 1) == 1 && held == '1';
        close(ready[0]);
    }
    ~LockHolder() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool Held() const { return m_held; }

private:
    pid_t m_pid = -1;
    bool m_held = false;
};

class AuthorityTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kKey);
    }

    std::string DatabasePath() const { return (m_scratch / "validation.mdb").string(); }

    // ann the administrator, olga the operator, rita the reviewer; CFR mode on; control
    // numbers 4242 (active) and 4241 (inactive); one run by olga; a kit maker's kit.mdb with
    // the signed final control number K-1.
    void SetUpCfrLab() {
        const kxv::test::ScopedEnv config("XDG_CONFIG_HOME", (m_scratch / "config").string());
        for (const auto& [args, input] : std::initializer_list<std::pair<std::string, std::string>>{
                 {"kit keygen --private " + Scratch("maker.key") + " --public " +
                      Scratch("maker.pub"),
                  ""},
                 {"kit init --kit-db " + Scratch("kit.mdb"), "add1\nadd1\nfin1\nfin1\n"},
                 {"kit add --number K-1 --spec RevE --expires 2099-06-30 --author Ann --kit-db " +
                      Scratch("kit.mdb"),
                  "add1\n"},
                 {"kit finalize K-1 --approved-by Cy --signing-key " + Scratch("maker.key") +
                      " --kit-db " + Scratch("kit.mdb"),
                  "fin1\n"}}) {
            const Outcome o = Kxv(args, input);
            ASSERT_EQ(o.exitCode, 0) << args << "\n" << o.err;
        }
        ASSERT_EQ(Kxv("controls add 4241 --spec RevE --expires 2030-01-01 --inactive").exitCode, 0);
        ASSERT_EQ(Kxv("controls add 4242 --spec RevE --expires 2030-01-01").exitCode, 0);
        AddReadyAccount("ann", "Ann Admin", "administrator", "ann-secret-1");
        AddReadyAccount("olga", "Olga Operator", "operator", "olga-secret-1", "ann",
                        "ann-secret-1");
        AddReadyAccount("rita", "Rita Reviewer", "reviewer", "rita-secret-1", "ann",
                        "ann-secret-1");
        ASSERT_EQ(Kxv("db set cfr on --as ann", "ann-secret-1\n").exitCode, 0);
        const Outcome run = Kxv("validate --user olga --control 4242 --measurements " +
                                    Source("examples/reve-high-pass.json") + " --yes",
                                "olga-secret-1\n");
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    // Every row and entry of the database, as the sqlcipher tool dumps it.
    std::string Everything() const { return Sqlcipher(Scratch("validation.mdb"), kKey, ".dump"); }
    // The same without the entries of refused signatures, which a refusal leaves on purpose.
    std::string EverythingButRefusedSignatures() const {
        std::istringstream dump(Everything());
        std::string kept, line;
        while (std::getline(dump, line)) {
            if (line.find("'signature.refused'") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    }
};

// No CFR-guarded change gets past a database whose lock another process holds, whether it
// lets go while the command waits or never: refused, nothing changed, no entry written (but the
// trace of a refused signature, once the lock is free).
TEST_F(AuthorityTest, EveryGuardedChangeIsRefusedWhileAnotherProcessHoldsTheLock) {
    SetUpCfrLab();
    const std::string pass = Source("examples/reve-high-pass.json");
    struct Case {
        const char* change;
        std::string args;
        std::string input;
    };
    const Case cases[] = {
        {"controls add", "controls add 4243 --spec RevE --expires 2030-01-01", ""},
        {"controls activate", "controls activate 4241", ""},
        {"controls deactivate", "controls deactivate 4242", ""},
        {"controls rename", "controls rename 4242 4244", ""},
        {"controls expire", "controls expire 4242 2031-01-01", ""},
        {"controls import",
         "controls import " + Scratch("kit.mdb") + " --trust " + Scratch("maker.pub"), ""},
        {"controls deactivate by an operator", "controls deactivate 4242 --as olga",
         "olga-secret-1\n"},
        {"db backup", "db backup " + Scratch("copy.mdb"), ""},
        {"db rekey", "db rekey", "new-key\n"},
        {"db set cfr by an operator", "db set cfr off --as olga", "olga-secret-1\n"},
        {"users add", "users add zed --full-name Zed --role administrator",
         "zed-secret-1\nzed-secret-1\n"},
        {"users disable", "users disable rita", ""},
        {"users passwd by an operator", "users passwd rita --as olga",
         "olga-secret-1\nx-secret-12\nx-secret-12\n"},
        {"sign by an operator", "sign --run latest --meaning reviewed --as olga",
         "olga-secret-1\n"},
        {"validate without a password", "validate --user olga --measurements " + pass + " --yes",
         ""},
        {"validate as no account", "validate --user adam --measurements " + pass + " --yes", ""},
    };
    const std::string before = Everything();
    // Each change starts from this lab, whatever an earlier one did.
    const std::filesystem::path file = DatabasePath(), lab = m_scratch / "lab.mdb";
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    std::filesystem::copy_file(file, lab);
    // How long a command waits for the lock, and how long it is held: let go before the first
    // wait ends, between the first and a second wait, or never.
    const std::pair<const char*, int> holds[] = {{"5000", 1500}, {"500", 800}, {"500", -1}};
    for (const auto& [waitMs, holdMs] : holds) {
        const kxv::test::ScopedEnv wait("KXV_DB_BUSY_TIMEOUT_MS", waitMs);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) + ", waits " + waitMs + " ms, held " +
                         (holdMs < 0 ? std::string("for good") : std::to_string(holdMs) + " ms"));
            std::filesystem::copy_file(lab, file,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::remove(m_scratch / "copy.mdb");
            Outcome o;
            {
                const LockHolder holder(DatabasePath(), holdMs);
                ASSERT_TRUE(holder.Held());
                o = Kxv(c.args, c.input);
            }
            EXPECT_NE(o.exitCode, 0) << o.out << o.err;
            EXPECT_TRUE(EverythingButRefusedSignatures() == before)
                << "changed: " << o.out << o.err;
            EXPECT_FALSE(std::filesystem::exists(m_scratch / "copy.mdb"));
        }
    }
}

// users add on a database without accounts, held at its password prompt while another process
// adds the first administrator and turns CFR mode on: it is refused when it goes on, and the
// one administrator added without --as stays the only one.
TEST_F(AuthorityTest, UsersAddRecheckedInsideItsChangeAgainstAnotherProcess) {
    ASSERT_EQ(Kxv("controls add 4242 --spec RevE --expires 2030-01-01").exitCode, 0);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string out = (m_scratch / "first.out").string();
    const pid_t first = fork();
    if (first == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        close(input[1]);
        const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const std::string kxv = std::string(std::getenv("KXV_BIN_DIR")) + "/kxv";
        execl(kxv.c_str(), "kxv", "users", "add", "bob", "--full-name", "Bob Admin", "--role",
              "administrator", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    // Held where it reads the new account's password: read(2) on standard input.
    bool waiting = false;
    for (int tries = 0; tries < 200 && !waiting; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream syscall("/proc/" + std::to_string(first) + "/syscall");
        std::string number, fd;
        waiting = static_cast<bool>(syscall >> number >> fd) && number == "0" && fd == "0x0";
    }
    EXPECT_TRUE(waiting);

    const Outcome ann = Kxv("users add ann --full-name 'Ann Admin' --role administrator",
                            "ann-secret-1\nann-secret-1\n");
    ASSERT_EQ(ann.exitCode, 0) << ann.err;
    ASSERT_EQ(Kxv("db set cfr on --as ann", "ann-secret-1\n").exitCode, 0);

    const std::string password = "bob-secret-1\nbob-secret-1\n";
    EXPECT_EQ(write(input[1], password.data(), password.size()),
              static_cast<ssize_t>(password.size()));
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << kxv::test::ReadAll(out);
    EXPECT_NE(kxv::test::ReadAll(out).find("needs an administrator"), std::string::npos)
        << kxv::test::ReadAll(out);

    const Outcome list = Kxv("users list --json");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const json accounts = json::parse(list.out);
    ASSERT_EQ(accounts.size(), 1u) << list.out;
    EXPECT_EQ(accounts[0]["user"], "ann");
    const Outcome added = Kxv("audit list --json --action user.add");
    EXPECT_EQ(json::parse(added.out).size(), 1u) << added.out;
}

}  // namespace
