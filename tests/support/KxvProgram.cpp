// The kxv program run by tests: paths come from the environment CTest gives each test.
#include "tests/support/KxvProgram.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kxv::test {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wraps text in single quotes so the shell takes it as one word, spaces included.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// Reads the whole file. A file that cannot be opened puts nothing into text, so the result is an
// empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Records whether the variable existed, so the destructor can unset it rather than leave it set to
// an empty value.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_old = old;
        m_had = true;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had) {
        setenv(m_name, m_old.c_str(), 1);
    } else {
        unsetenv(m_name);
    }
}

void KxvProgramTest::SetUp() {
    // The process id and the test name make the folder unique to this test in this program.
    // remove_all first clears anything left by an earlier run that had the same pid.
    m_scratch = std::filesystem::temp_directory_path() /
                ("kxv-test-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_scratch);
    std::filesystem::create_directories(m_scratch);
}

void KxvProgramTest::TearDown() {
    // Puts back the variables UseScratchDatabase set before the scratch folder goes, so later
    // tests see the environment as it was.
    m_settings.clear();
    std::filesystem::remove_all(m_scratch);
}

void KxvProgramTest::UseScratchDatabase(const std::string& key) {
    m_settings.push_back(std::make_unique<ScopedEnv>("KXV_DB_PASSWORD", key));
    // A low iteration count keeps each password hash fast; the program reads the count from this
    // variable.
    m_settings.push_back(std::make_unique<ScopedEnv>("KXV_TEST_PASSWORD_ITERATIONS", "1000"));
    m_settings.push_back(
        std::make_unique<ScopedEnv>("KXV_DB", (m_scratch / "validation.mdb").string()));
}

Outcome KxvProgramTest::Kxv(const std::string& args, const std::string& input) const {
    const std::filesystem::path out = m_scratch / "stdout";
    const std::filesystem::path err = m_scratch / "stderr";
    // With no input the program reads /dev/null, so a prompt gets end of file at once.
    std::string in = "/dev/null";
    if (!input.empty()) {
        in = (m_scratch / "stdin").string();
        std::ofstream(in) << input;
    }
    // Standard output and standard error go to files in the scratch folder and are read back after
    // the program ends.
    const std::string command = Quote(Env("KXV_BIN_DIR") + "/kxv") + " " + args + " >" +
                                Quote(out.string()) + " 2>" + Quote(err.string()) + " <" +
                                Quote(in);
    const int status = std::system(command.c_str());
    // A program killed by a signal has no exit status, so the exit code is -1 for that case.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

void KxvProgramTest::AddReadyAccount(const std::string& name, const std::string& fullName,
                                     const std::string& role, const std::string& password,
                                     const std::string& admin,
                                     const std::string& adminPassword) const {
    // When an administrator acts, their password is the first line the program reads, before the
    // new account's password and its confirmation.
    const std::string as = admin.empty() ? "" : " --as " + admin;
    const std::string signIn = admin.empty() ? "" : adminPassword + "\n";
    // A password an administrator gives is temporary: the account sets its own after.
    const std::string given = admin.empty() ? password : "temporary-" + password;
    const Outcome added =
        Kxv("users add " + name + " --full-name " + Quote(fullName) + " --role " + role + as,
            signIn + given + "\n" + given + "\n");
    ASSERT_EQ(added.exitCode, 0) << "users add " << name << "\n" << added.err;
    if (!admin.empty()) {
        // The account's own change reads the temporary password, then the new one twice.
        const Outcome own =
            Kxv("users passwd " + name, given + "\n" + password + "\n" + password + "\n");
        ASSERT_EQ(own.exitCode, 0) << "users passwd " << name << "\n" << own.err;
    }
}

std::string KxvProgramTest::Source(const std::string& relative) {
    return Quote(Env("KXV_SOURCE_DIR") + "/" + relative);
}

std::string KxvProgramTest::Write(const std::string& name, const std::string& text) const {
    std::ofstream(m_scratch / name) << text;
    return Scratch(name);
}

std::string KxvProgramTest::Scratch(const std::string& name) const {
    return Quote((m_scratch / name).string());
}

std::string KxvProgramTest::Sqlcipher(const std::string& file, const std::string& key,
                                      const std::string& statements) const {
    const std::string script =
        Write("sqlcipher.sql", "PRAGMA key = '" + key + "';\n" + statements + "\n");
    const std::string line =
        "sqlcipher " + file + " < " + script + " > " + Scratch("sqlcipher.out");
    EXPECT_EQ(std::system(line.c_str()), 0) << statements;
    return ReadAll(m_scratch / "sqlcipher.out");
}

}  // namespace kxv::test
