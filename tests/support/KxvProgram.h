// Runs the built kxv program in a scratch folder of its own, for tests of whole commands.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kxv::test {

// Sets a variable for the programs a test starts and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

struct Outcome {
    int exitCode;
    std::string out;
    std::string err;
};

// A test fixture with a scratch folder per test (removed afterwards) and the program at hand.
class KxvProgramTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points KXV_DB at validation.mdb in the scratch folder, under key, with passwords hashed
    // at a test's count (the full count takes most of a second per password), until TearDown.
    void UseScratchDatabase(const std::string& key);
    // Runs "kxv ARGS" through the shell; args are shell words, quote what needs it.
    // input is what the program reads on standard input (nothing when empty).
    Outcome Kxv(const std::string& args, const std::string& input = "") const;
    // Adds an account that is ready to sign in with password and to validate or sign: "kxv users
    // add" (by admin signed in with adminPassword; none for the first account) and whatever the
    // account must do itself before it may act: its own password change from the temporary one
    // the administrator gave. A step that fails fails the test. Names and passwords are shell
    // words; a password has 10 characters or more and is not the name.
    void AddReadyAccount(const std::string& name, const std::string& fullName,
                         const std::string& role, const std::string& password,
                         const std::string& admin = "",
                         const std::string& adminPassword = "") const;
    // A file of the source tree, quoted for the shell.
    static std::string Source(const std::string& relative);
    // Writes a scratch file and returns its quoted path.
    std::string Write(const std::string& name, const std::string& text) const;
    // A path in the scratch folder, quoted for the shell.
    std::string Scratch(const std::string& name) const;
    // Runs SQL statements with the sqlcipher tool on an encrypted database (file: a shell word)
    // under key, as someone holding the key could; returns what the tool printed. A failing
    // run fails the test.
    std::string Sqlcipher(const std::string& file, const std::string& key,
                          const std::string& statements) const;

    std::filesystem::path m_scratch;

private:
    std::vector<std::unique_ptr<ScopedEnv>> m_settings;
};

std::string ReadAll(const std::filesystem::path& path);

}  // namespace kxv::test
