// One application object for the whole test program, and a private session bus when
// dbus-daemon can start one, so no test touches the bus of the person running the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <memory>
#include <string>

extern char** environ;

namespace {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        StartPrivateBus();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }

    void TearDown() override {
        m_app.reset();
        if (m_busPid > 0) {
            kill(m_busPid, SIGTERM);
            waitpid(m_busPid, nullptr, 0);
        }
    }

private:
    // The daemon stays our child, so it is stopped and reaped with the test program.
    void StartPrivateBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // Its start-up notes (it may not raise its file limit here) are no test output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "dbus-daemon";
        char session[] = "--session";
        char noFork[] = "--nofork";
        char printAddress[] = "--print-address=1";
        char* argv[] = {program, session, noFork, printAddress, nullptr};
        pid_t pid = 0;
        const bool spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        FILE* out = fdopen(pipeFds[0], "r");
        char address[512] = {};
        const bool started =
            spawned && out != nullptr && fgets(address, sizeof address, out) != nullptr;
        if (out != nullptr) {
            fclose(out);
        } else {
            close(pipeFds[0]);
        }
        if (spawned) {
            m_busPid = pid;
        }
        if (started) {
            std::string line = address;
            line.erase(line.find_last_not_of("\r\n") + 1);
            setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        }
    }

    int m_argc = 1;
    char m_name[16] = "ui_host_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
    pid_t m_busPid = 0;
};

// gtest owns and deletes the environment.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
