// The commands on the validation database run in the kxv program's own process and through the
// instrument service (a private message bus and the service under an account of its own, as
// scripts/service-session starts them): one table of command lines, run both ways, must print
// the same and exit with the same codes. Then what the service is for: the client's account
// cannot open the database or its key, a caller outside the service's group is refused, and
// a service or client that goes away mid-call leaves nothing half done.
//
// These tests need root and the test accounts scripts/setup makes; elsewhere they are skipped.
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KxvProgram.h"

namespace kxv::test {

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Why the tests cannot run here, or empty.
std::string MissingPrerequisite() {
    if (::geteuid() != 0) {
        return "the service's tests start accounts of their own and need root";
    }
    for (const char* user : {"kxvtest-service", "kxvtest-member", "kxvtest-outsider"}) {
        if (::getpwnam(user) == nullptr) {
            return std::string("no account ") + user + " (scripts/setup makes it)";
        }
    }
    return "";
}

// Runs a shell command and returns its exit code and what it printed on stdout.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A private bus and the service on a fresh state folder, for as long as it lives; the settings
// a client needs are the environment's meanwhile. Its folder has a short name of its own: the
// bus's socket is in it, and a socket's path has at most 107 bytes.
class ServiceSession {
public:
    ServiceSession() {
        char folder[] = "/tmp/kxvs-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            ADD_FAILURE() << "no scratch folder for the service";
            return;
        }
        m_dir = folder;
        Start();
    }
    ~ServiceSession() {
        Stop();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    void Start() {
        const auto [code, out] = Shell("KXV_PROGRAM=" + Quote(Env("KXV_BIN_DIR") + "/kxv") + " " +
                                       Quote(Env("KXV_SOURCE_DIR") + "/scripts/service-session") +
                                       " start " + Quote(m_dir.string()) + " 2>&1");
        ASSERT_EQ(code, 0) << out;
        std::istringstream lines(out);
        std::map<std::string, std::string> settings;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) {
                settings[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        ASSERT_EQ(settings.count("DBUS_SYSTEM_BUS_ADDRESS"), 1u) << out;
        ASSERT_EQ(settings["KXV_SERVICE"], "system") << out;
        m_env.push_back(std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS",
                                                    settings["DBUS_SYSTEM_BUS_ADDRESS"]));
        m_env.push_back(std::make_unique<ScopedEnv>("KXV_SERVICE", "system"));
    }

    void Stop() {
        m_env.clear();
        Shell(Quote(Env("KXV_SOURCE_DIR") + "/scripts/service-session") + " stop " +
              Quote(m_dir.string()) + " 2>&1");
    }

    fs::path State() const { return m_dir / "state"; }
    pid_t ServicePid() const {
        std::ifstream in(m_dir / "service.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

private:
    fs::path m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// One command line of a scenario; {pass}, {fail} and {dir} stand for the example measurements
// and the scenario's own folder.
struct Step {
    std::string args;
    std::string input;
    int exitCode;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"RunsAndReports",
         {{"validate --measurements {pass} --yes --report {dir}/run.xlsx", "", 0},
          {"validate --measurements {fail} --yes", "", 3},
          {"show --run latest", "", 0},
          {"show --run latest --json", "", 0},
          {"results", "", 0},
          {"results --procedure optics --json", "", 0},
          {"results --csv", "", 0},
          {"report --run latest --out {dir}/r.xlsx --pdf {dir}/r.pdf", "", 0},
          {"report --run latest --out {dir}/r.xlsx", "", 2},
          {"report --run latest --out={dir}/r.xlsx --force", "", 0},
          {"trend optics.dd_median --baseline 2 --chart {dir}/chart.svg", "", 0},
          {"trend --list", "", 0}}},
        {"BadInput",
         {{"show --run latest", "", 2},
          {"validate --measurements {dir}/none.json --yes", "", 2},
          {"validate --measurements {pass} --type sideways --yes", "", 2},
          {"validate --measurements {pass} --yes", "", 0},
          {"show --run 2001-01-01T00:00:00Z", "", 2},
          {"show --run yesterday", "", 2},
          {"report --run latest --out {dir}/no/such/r.xlsx", "", 2}}},
        {"QuestionsFromInput",
         {{"validate --measurements {pass}", "n\n", 2},
          {"validate --measurements {pass}", "y\n", 0},
          {"validate --measurements {pass}", "", 2},
          {"results --procedure fluidics", "", 0}}},
        {"KitsAndControlNumbers",
         {{"kit keygen --private {dir}/maker.key --public {dir}/maker.pub", "", 0},
          {"kit init --kit-db {dir}/kit.mdb",
           "add-Secret_1\nadd-Secret_1\nfinal-Secret_2\nfinal-Secret_2\n", 0},
          {"kit add --number K-1 --spec RevE --expires 2099-06-30 --author Ann --kit-db "
           "{dir}/kit.mdb",
           "add-Secret_1\n", 0},
          {"kit finalize K-1 --approved-by Cy --signing-key {dir}/maker.key --kit-db "
           "{dir}/kit.mdb",
           "final-Secret_2\n", 0},
          {"controls import {dir}/kit.mdb --trust {dir}/maker.pub", "", 0},
          {"controls import {dir}/no-kit.mdb --trust {dir}/maker.pub", "", 2},
          {"controls add K-9 --spec RevD --expires 2099-12-31 --reason 'a lot of our own'", "", 0},
          {"controls rename K-9 K-10 --reason 'relabelled'", "", 0},
          {"validate --control K-1 --measurements {pass} --yes", "", 0},
          {"show --run latest", "", 0},
          {"db check", "", 0}}},
        {"AccountsAndCfrMode",
         {{"users add ada --full-name 'Ada Admin' --role administrator",
           "adminpass123\nadminpass123\n", 0},
          {"db set cfr on --as ada", "adminpass123\n", 0},
          {"users add olga --full-name 'Olga Operator' --role operator --as ada",
           "adminpass123\ntemp-olgapass1\ntemp-olgapass1\n", 0},
          {"users passwd olga", "temp-olgapass1\nolgapass1234\nolgapass1234\n", 0},
          {"validate --user olga --measurements {pass} --yes --reason 'kit of the test'",
           "olgapass1234\n", 0},
          {"validate --user olga --measurements {pass} --yes --reason 'kit of the test'",
           "wrong-password\n", 2},
          {"users add rita --full-name 'Rita Reviewer' --role reviewer --as ada",
           "adminpass123\ntemp-ritapass1\ntemp-ritapass1\n", 0},
          {"users passwd rita", "temp-ritapass1\nritapass1234\nritapass1234\n", 0},
          {"sign --run latest --meaning rejected --as rita", "ritapass1234\n", 2},
          {"sign --run latest --meaning reviewed --as rita --comment 'looks right'",
           "ritapass1234\n", 0},
          {"sign --run latest --meaning approved --as olga", "olgapass1234\n", 2},
          {"users list", "", 0},
          {"controls list", "", 0},
          {"specs list", "", 0},
          {"audit verify", "", 0},
          {"results --unsigned", "", 0}}},
    };
    return scenarios;
}

// Text that differs between two runs of the same commands: times, paths, one-time codes, and
// the note a slow PDF rendering prints after a second.
std::string Comparable(std::string text, const fs::path& dir) {
    const std::string slow = "Rendering PDF with LibreOffice\u2026\n";
    for (auto at = text.find(slow); at != std::string::npos; at = text.find(slow)) {
        text.erase(at, slow.size());
    }
    text = std::regex_replace(text, std::regex(R"(/\S*(validation\.mdb|KXValidationData\.mdb))"),
                              "{database}");
    for (std::size_t at = text.find(dir.string()); at != std::string::npos;
         at = text.find(dir.string(), at)) {
        text.replace(at, dir.string().size(), "{dir}");
    }
    text =
        std::regex_replace(text, std::regex(R"(\d{4}-\d\d-\d\d[T ]\d\d:\d\d(:\d\d)?Z?)"), "{time}");
    text = std::regex_replace(text, std::regex(R"(Recovery code: \S+)"), "Recovery code: {code}");
    return text;
}

class ServiceModesTest : public KxvProgramTest, public testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        const std::string missing = MissingPrerequisite();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ::chmod(m_scratch.c_str(), 0755);
    }

    // The transcript of the scenario's steps in dir, each step's exit code checked.
    std::string Transcript(const Scenario& scenario, const fs::path& dir) {
        std::string transcript;
        for (const Step& step : scenario.steps) {
            std::string args = step.args;
            const std::map<std::string, std::string> words = {
                {"{pass}", Source("examples/reve-high-pass.json")},
                {"{fail}", Source("examples/reve-high-fail.json")},
                {"{dir}", dir.string()}};
            for (const auto& [word, value] : words) {
                for (auto at = args.find(word); at != std::string::npos; at = args.find(word)) {
                    args.replace(at, word.size(), value);
                }
            }
            const Outcome outcome = Kxv(args, step.input);
            EXPECT_EQ(outcome.exitCode, step.exitCode)
                << (std::getenv("KXV_SERVICE") ? "service: " : "in-process: ") << step.args << "\n"
                << outcome.out << outcome.err;
            transcript += "$ " + step.args + "\n" + Comparable(outcome.out, dir) + "stderr:\n" +
                          Comparable(outcome.err, dir) + "exit " +
                          std::to_string(outcome.exitCode) + "\n";
        }
        // The files the commands wrote, with their modes.
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().filename() == "validation.mdb") {
                continue;  // the in-process database
            }
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            transcript += "file " + entry.path().filename().string() + " " +
                          std::to_string(info.st_mode & 0777) +
                          (info.st_size > 0 ? " not empty" : " empty") + "\n";
        }
        return transcript;
    }
};

// Makes folder (and its parents) and gives it to user.
void FolderOf(const fs::path& folder, const char* user) {
    fs::create_directories(folder);
    const passwd* account = ::getpwnam(user);
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(::chown(folder.c_str(), account->pw_uid, account->pw_gid), 0);
}

// Both ways, the commands run as the member of the service's group, kxvtest-member: the
// program the test runs is a wrapper that becomes it, with a home of its own.
TEST_P(ServiceModesTest, PrintsAndExitsAlikeInProcessAndThroughTheService) {
    const Scenario& scenario = GetParam();
    const std::string program = Env("KXV_BIN_DIR") + "/kxv";
    const fs::path home = m_scratch / "member";
    for (const char* folder : {"", "config", "data", "runtime", "in-process", "served"}) {
        FolderOf(home / folder, "kxvtest-member");
    }
    ::chmod((home / "runtime").c_str(), 0700);
    fs::create_directories(m_scratch / "bin");
    std::ofstream(m_scratch / "bin" / "kxv")
        << "#!/bin/sh\nexec setpriv --reuid=kxvtest-member --regid=kxvtest-member "
           "--init-groups env HOME="
        << home.string() << " XDG_CONFIG_HOME=" << (home / "config").string()
        << " XDG_DATA_HOME=" << (home / "data").string()
        << " XDG_RUNTIME_DIR=" << (home / "runtime").string() << " " << Quote(program)
        << " \"$@\"\n";
    ::chmod((m_scratch / "bin" / "kxv").c_str(), 0755);

    std::string inProcess;
    {
        ScopedEnv asMember("KXV_BIN_DIR", (m_scratch / "bin").string());
        ScopedEnv key("KXV_DB_PASSWORD", "service-modes-key");
        ScopedEnv iterations("KXV_TEST_PASSWORD_ITERATIONS", "1000");
        ScopedEnv database("KXV_DB", (home / "in-process" / "validation.mdb").string());
        inProcess = Transcript(scenario, home / "in-process");
    }
    std::string served;
    {
        ScopedEnv iterations("KXV_TEST_PASSWORD_ITERATIONS", "1000");
        ServiceSession session;
        if (HasFatalFailure()) {
            return;
        }
        ScopedEnv asMember("KXV_BIN_DIR", (m_scratch / "bin").string());
        // The client's own database settings are not the service's business.
        ScopedEnv database("KXV_DB", (home / "not-this.mdb").string());
        served = Transcript(scenario, home / "served");
        EXPECT_FALSE(fs::exists(home / "not-this.mdb"));
    }
    EXPECT_EQ(inProcess, served);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ServiceModesTest, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

// The service, its database and the accounts around it.
class ServiceAccountsTest : public KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        const std::string missing = MissingPrerequisite();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        ::chmod(m_scratch.c_str(), 0755);
        m_iterations = std::make_unique<ScopedEnv>("KXV_TEST_PASSWORD_ITERATIONS", "1000");
        m_session = std::make_unique<ServiceSession>();
    }
    void TearDown() override {
        m_session.reset();
        m_iterations.reset();
        KxvProgramTest::TearDown();
    }

    // Runs a shell command line as user (groups as the account has them), output captured.
    Outcome As(const std::string& user, const std::string& command,
               const std::string& input = "") const {
        const std::string in = (m_scratch / "stdin").string();
        std::ofstream(in) << input;
        const std::string out = (m_scratch / "as-out").string();
        const std::string err = (m_scratch / "as-err").string();
        const int status = std::system(("setpriv --reuid=" + user + " --regid=" + user +
                                        " --init-groups env HOME=/ " + command + " <" + Quote(in) +
                                        " >" + Quote(out) + " 2>" + Quote(err))
                                           .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }
    std::string Program() const { return Quote(Env("KXV_BIN_DIR") + "/kxv"); }

    std::unique_ptr<ScopedEnv> m_iterations;
    std::unique_ptr<ServiceSession> m_session;
};

TEST_F(ServiceAccountsTest, TheClientCannotOpenTheDatabaseYetEveryCommandWorks) {
    const fs::path files = m_scratch / "member";
    fs::create_directories(files);
    ASSERT_EQ(::chown(files.c_str(), ::getpwnam("kxvtest-member")->pw_uid, 0), 0);
    const std::string pass = Source("examples/reve-high-pass.json");
    const std::string report = Quote((files / "r.xlsx").string());

    const Outcome validated = As("kxvtest-member", Program() + " validate --yes --measurements " +
                                                       pass + " --report " + report);
    ASSERT_EQ(validated.exitCode, 0) << validated.err;
    EXPECT_NE(validated.out.find("Validation passed."), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((files / "r.xlsx").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getpwnam("kxvtest-member")->pw_uid);  // written by the client
    const Outcome shown = As("kxvtest-member", Program() + " show --run latest");
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // The run's operator is the caller the bus names, not the service's account.
    EXPECT_NE(shown.out.find("kxvtest-member"), std::string::npos) << shown.out;

    // A backup goes into the service's own folder, by name; a path of the caller's is refused.
    const Outcome backedUp = As("kxvtest-member", Program() + " db backup weekly.mdb");
    EXPECT_EQ(backedUp.exitCode, 0) << backedUp.err;
    EXPECT_TRUE(fs::exists(m_session->State() / "backups" / "weekly.mdb"));
    EXPECT_EQ(As("kxvtest-member", Program() + " db backup " + Quote((files / "b.mdb").string()))
                  .exitCode,
              2);
    EXPECT_FALSE(fs::exists(files / "b.mdb"));

    const fs::path database = m_session->State() / "KXValidationData.mdb";
    const fs::path key = m_session->State() / "kxvalidation" / "db.key";
    const uid_t service = ::getpwnam("kxvtest-service")->pw_uid;
    for (const fs::path& path :
         {m_session->State(), database, key, m_session->State() / "backups" / "weekly.mdb"}) {
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, service) << path;
        EXPECT_EQ(info.st_mode & 077, 0u) << path;
    }

    // What a key holder could do to the file, tried from the client's account: the file and
    // its key cannot even be opened.
    const std::vector<std::pair<const char*, std::string>> insiderCases = {
        {"read the key", "cat " + Quote(key.string())},
        {"copy the database", "cp " + Quote(database.string()) + " " + Quote(files.string())},
        {"edit a failed result to Passed", "sqlcipher " + Quote(database.string()) +
                                               " \"UPDATE OpticalResults SET Result = 'Passed';\""},
        {"recompute the audit chain",
         "sqlcipher " + Quote(database.string()) + " \"UPDATE AuditTrail SET Hash = 'x';\""},
        {"copy a signature to another run",
         "sqlcipher " + Quote(database.string()) +
             " \"INSERT INTO Signatures SELECT * FROM Signatures;\""},
        {"insert an administrator", "sqlcipher " + Quote(database.string()) +
                                        " \"INSERT INTO Accounts (UserName) VALUES ('mallory');\""},
        {"turn CFR mode off", "sqlcipher " + Quote(database.string()) +
                                  " \"UPDATE DatabaseSettings SET Value = 'off';\""},
        {"use the database through kxv itself",
         "env KXV_SERVICE=none KXV_DB=" + Quote(database.string()) + " " + Program() +
             " show --run latest"},
    };
    const std::string before = Kxv("show --run latest").out;
    for (const auto& [what, command] : insiderCases) {
        const Outcome tried = As("kxvtest-member", command);
        EXPECT_NE(tried.exitCode, 0) << what << "\n" << tried.out;
        EXPECT_TRUE(tried.err.find("ermission denied") != std::string::npos ||
                    tried.err.find("unable to open") != std::string::npos ||
                    tried.err.find("no validation database") != std::string::npos)
            << what << "\n"
            << tried.err;
    }
    EXPECT_EQ(Kxv("show --run latest").out, before);
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

TEST_F(ServiceAccountsTest, ACallerOutsideTheGroupIsRefused) {
    const Outcome refused = As("kxvtest-outsider", Program() + " results");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;
    // A command that does not touch the database still runs in the user's own process.
    EXPECT_EQ(As("kxvtest-outsider", Program() + " judge " + Source("examples/reve-high-pass.json"))
                  .exitCode,
              0);
}

// An answer typed on a terminal once its prompt has appeared; a secret one only once the
// terminal has stopped echoing.
struct Typed {
    std::string prompt;
    std::string answer;
    bool secret;
};

// Runs a shell command line on a new pseudo-terminal, typing the answers in turn, and returns
// its exit code and all the terminal showed.
std::pair<int, std::string> OnTerminal(const std::string& command,
                                       const std::vector<Typed>& answers) {
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    std::size_t next = 0;
    std::size_t from = 0;
    for (pollfd ready{terminal, POLLIN, 0}; ::poll(&ready, 1, 20000) > 0;) {
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // the command has ended
        }
        shown.append(buffer, static_cast<std::size_t>(n));
        const auto at =
            next < answers.size() ? shown.find(answers[next].prompt, from) : std::string::npos;
        if (at == std::string::npos) {
            continue;
        }
        from = at + answers[next].prompt.size();
        termios mode{};
        for (int i = 0; answers[next].secret && i < 200 && ::tcgetattr(terminal, &mode) == 0 &&
                        (mode.c_lflag & ECHO) != 0;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string line = answers[next++].answer + "\n";
        EXPECT_EQ(::write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

// On a terminal, in-process and through the service alike: a question's answer is shown as it
// is typed, a password is not; only the answer goes to the command.
TEST_F(ServiceAccountsTest, OnATerminalQuestionsAreAnsweredAndPasswordsNotShown) {
    for (const bool served : {false, true}) {
        SCOPED_TRACE(served ? "through the service" : "in-process");
        std::vector<std::unique_ptr<ScopedEnv>> own;
        if (!served) {
            own.push_back(std::make_unique<ScopedEnv>("KXV_SERVICE", "none"));
            own.push_back(std::make_unique<ScopedEnv>("KXV_DB", (m_scratch / "own.mdb").string()));
            own.push_back(std::make_unique<ScopedEnv>("KXV_DB_PASSWORD", "own-key"));
        }
        const auto [validated, run] = OnTerminal(
            Program() + " validate --measurements " + Source("examples/reve-high-pass.json"),
            {{"[Y]es / [N]o? ", "y", false}});
        EXPECT_EQ(validated, 0) << run;
        EXPECT_NE(run.find("[Y]es / [N]o? y"), std::string::npos) << run;
        EXPECT_NE(run.find("Validation passed."), std::string::npos) << run;

        ASSERT_EQ(Kxv("users add ada --full-name 'Ada Admin' --role administrator",
                      "adminpass123\nadminpass123\n")
                      .exitCode,
                  0);
        const auto [set, cfr] = OnTerminal(Program() + " db set cfr on --as ada",
                                           {{"Password of ada: ", "adminpass123", true}});
        EXPECT_EQ(set, 0) << cfr;
        EXPECT_NE(cfr.find("CFR mode is on"), std::string::npos) << cfr;
        EXPECT_EQ(cfr.find("adminpass123"), std::string::npos) << cfr;
    }
}

// A caller that speaks to the bus itself, around the kxv program's checks: the service still
// opens no path of the caller's and no other database.
TEST_F(ServiceAccountsTest, TheServiceOpensNoPathItsCallerNames) {
    ASSERT_EQ(
        Kxv("validate --yes --measurements " + Source("examples/reve-high-pass.json")).exitCode, 0);
    const fs::path planted = m_scratch / "member-planted.xlsx";
    const std::vector<std::pair<const char*, std::string>> calls = {
        {"another database", "show,--run,latest,--db," + (m_scratch / "other.mdb").string()},
        {"a report to a path it was not given as a file",
         "report,--run,latest,--out," + planted.string()},
        {"a command not on the validation database", "kit,list,--kit-db,/etc/passwd"},
        {"a dialog", "trend,optics.rp1_cv,--gui"},
    };
    for (const auto& [what, args] : calls) {
        const Outcome reply =
            As("kxvtest-member",
               "dbus-send --system --print-reply --dest=org.kxvalidation.Service1 "
               "/org/kxvalidation/Service1 org.kxvalidation.Service1.Run string:t array:string:" +
                   Quote(args) + " string:'[]' boolean:false");
        EXPECT_NE(reply.out.find("int32 2"), std::string::npos) << what << "\n"
                                                                << reply.out << reply.err;
    }
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(m_scratch / "other.mdb"));
}

// How many workers of the service on database run a call now: the service's account's
// processes with that database whose working folder is a call's (a worker waiting for its
// call is not counted).
int Workers(const fs::path& database) {
    const uid_t service = ::getpwnam("kxvtest-service")->pw_uid;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The owner from the status: a worker keeps itself from being dumped, which gives its
        // /proc folder to root.
        const std::string status = ReadAll(entry.path() / "status");
        const auto uid = status.find("\nUid:\t");
        if (uid == std::string::npos ||
            std::strtoul(status.c_str() + uid + 6, nullptr, 10) != service) {
            continue;
        }
        std::error_code error;
        const std::string folder = fs::read_symlink(entry.path() / "cwd", error).string();
        const std::string environment = ReadAll(entry.path() / "environ");
        if (folder.rfind("/tmp/kxvd-", 0) == 0 &&
            environment.find(std::string("KXV_DB=") + database.string() + '\0') !=
                std::string::npos) {
            ++count;
        }
    }
    return count;
}

// Starts "kxv validate" waiting at its question in the background (its answer held back); its
// exit code, output and process id go to files of scratch.
void StartWaitingValidation(const fs::path& scratch, const fs::path& database) {
    std::ofstream(scratch / "waiting.sh")
        << "echo $$ >" << Quote((scratch / "waiting-pid").string()) << "\nexec "
        << Quote(Env("KXV_BIN_DIR") + "/kxv") << " validate --measurements "
        << Quote(Env("KXV_SOURCE_DIR") + "/examples/reve-high-pass.json") << " >"
        << Quote((scratch / "waiting-out").string()) << " 2>"
        << Quote((scratch / "waiting-err").string()) << "\n";
    const std::string command = "(sleep 30 | { sh " + Quote((scratch / "waiting.sh").string()) +
                                "; echo $? >" + Quote((scratch / "waiting-rc").string()) + "; }) &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int i = 0; i < 400 && ReadAll(scratch / "waiting-out").find("[Y]es") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(ReadAll(scratch / "waiting-out").find("[Y]es"), std::string::npos)
        << ReadAll(scratch / "waiting-err");
    ASSERT_EQ(Workers(database), 1);  // the call's worker, waiting with it
}

std::string WaitForFile(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ReadAll(path);
}

TEST_F(ServiceAccountsTest, AServiceKilledMidCallLeavesNothingHalfStored) {
    ASSERT_EQ(
        Kxv("validate --yes --measurements " + Source("examples/reve-high-pass.json")).exitCode, 0);
    const std::string before = Kxv("results").out;
    const fs::path database = m_session->State() / "KXValidationData.mdb";
    StartWaitingValidation(m_scratch, database);
    ASSERT_EQ(::kill(m_session->ServicePid(), SIGKILL), 0);
    EXPECT_EQ(WaitForFile(m_scratch / "waiting-rc"), "1\n");
    EXPECT_EQ(ReadAll(m_scratch / "waiting-err"),
              "kxv: the instrument service stopped during the call; what it had not finished "
              "was not stored\n");
    EXPECT_EQ(Workers(database), 0);  // the worker went with the service

    m_session->Stop();
    m_session->Start();
    EXPECT_EQ(Kxv("results").out, before);
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

TEST_F(ServiceAccountsTest, AClientGoneMidCallTakesItsWorkerWithIt) {
    ASSERT_EQ(
        Kxv("validate --yes --measurements " + Source("examples/reve-high-pass.json")).exitCode, 0);
    const std::string before = Kxv("results").out;
    const fs::path database = m_session->State() / "KXValidationData.mdb";
    StartWaitingValidation(m_scratch, database);
    ASSERT_EQ(::kill(std::atoi(ReadAll(m_scratch / "waiting-pid").c_str()), SIGKILL), 0);
    for (int i = 0; i < 100 && Workers(database) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Workers(database), 0);
    EXPECT_EQ(Kxv("results").out, before);
    EXPECT_EQ(
        Kxv("validate --yes --measurements " + Source("examples/reve-high-pass.json")).exitCode, 0);
}

TEST_F(ServiceAccountsTest, ASilentServiceIsReportedNotWaitedForForever) {
    ASSERT_EQ(
        Kxv("validate --yes --measurements " + Source("examples/reve-high-pass.json")).exitCode, 0);
    ScopedEnv timeout("KXV_SERVICE_TIMEOUT", "1");
    ASSERT_EQ(::kill(m_session->ServicePid(), SIGSTOP), 0);
    const Outcome waited = Kxv("results");
    ::kill(m_session->ServicePid(), SIGCONT);
    EXPECT_EQ(waited.exitCode, 1);
    EXPECT_EQ(waited.err,
              "kxv: the instrument service did not answer within 1 s; the call was given up\n");
    EXPECT_EQ(Kxv("results").exitCode, 0);
}

}  // namespace

}  // namespace kxv::test
