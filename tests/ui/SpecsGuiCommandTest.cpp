// kxv specs show --gui, run as a program: without a display it says so instead of letting Qt
// abort; on the offscreen platform it opens the sheet and waits for the operator.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/KxvProgram.h"

namespace {

// Unsets an environment variable for the scope and restores it afterwards.
class UnsetEnv {
public:
    explicit UnsetEnv(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_saved = value;
        }
        unsetenv(name);
    }
    ~UnsetEnv() {
        if (m_saved) {
            setenv(m_name, m_saved->c_str(), 1);
        }
    }
    UnsetEnv(const UnsetEnv&) = delete;
    UnsetEnv& operator=(const UnsetEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

using SpecsGuiCommandTest = kxv::test::KxvProgramTest;

TEST_F(SpecsGuiCommandTest, WithoutADisplaySaysSoInOneLine) {
    const UnsetEnv display("DISPLAY");
    const UnsetEnv wayland("WAYLAND_DISPLAY");
    const UnsetEnv platform("QT_QPA_PLATFORM");
    const kxv::test::Outcome o = Kxv("specs show RevE --builtin --gui");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("display"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;

    // A name that does not exist is bad input, whatever the display.
    EXPECT_EQ(Kxv("specs show Nope --builtin --gui").exitCode, 2);
}

TEST_F(SpecsGuiCommandTest, OffscreenTheSheetStaysOpenForTheOperator) {
    // Nobody closes it: the program must still be running, not crashed, when time runs out.
    const std::string command =
        "QT_QPA_PLATFORM=offscreen timeout 3 '" + std::string(std::getenv("KXV_BIN_DIR")) +
        "/kxv' specs show RevE --builtin --gui >/dev/null 2>" + Scratch("stderr") + " </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 124) << kxv::test::ReadAll(m_scratch / "stderr");
}

}  // namespace
