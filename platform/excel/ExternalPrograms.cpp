// Starting LibreOffice, the print command and the viewer with posix_spawn: an argument vector
// and no shell, so that no file name is ever interpreted.
#include "platform/excel/ExternalPrograms.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/excel/CException.h"
#include "platform/utility/Settings.h"

// The process environment, which ChildEnvironment filters for every program started here.
extern char** environ;

namespace kxv::excel {
namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw CExcelException(CString(text));
}

// The pointers point into the argument strings, so the vector is usable only while those strings
// live. The trailing null ends the list, as posix_spawnp requires. The const_cast is needed
// because the spawn calls take non-const pointers.
std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Owns the spawn file actions, so they are destroyed on every path, including when Fail throws
// after they were set up.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// The environment a started program gets: ours without the passwords (every KXV_...PASSWORD
// setting) and without libpq's variables (PG...), which carry the lab server's password or name
// the files and services that hold its secrets. No converter, printer or viewer needs either.
std::vector<char*> ChildEnvironment() {
    static const std::string kSuffix = "PASSWORD";
    std::vector<char*> environment;
    // The entries are our own environment strings, not copies, so the list is good only until the
    // environment changes.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // Any name starting with "PG" is dropped. A KXV_ name must be longer than 12 characters,
        // so "KXV_DB_PASSWORD" is dropped but "KXV_PASSWORD" is not.
        const bool secret = name.substr(0, 2) == "PG" ||
                            (name.size() > 4 + kSuffix.size() && name.substr(0, 4) == "KXV_" &&
                             name.substr(name.size() - kSuffix.size()) == kSuffix);
        if (!secret) {
            environment.push_back(*entry);
        }
    }
    environment.push_back(nullptr);
    return environment;
}

// Waits for the program within the limits; -2 when it was killed for taking too long.
int WaitWithin(pid_t pid, const WaitLimits& limits) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Starting as already noticed means the notice never fires when there is none, or when its
    // delay is zero or negative.
    bool noticed = !limits.notice || limits.noticeAfterMs <= 0;
    for (;;) {
        int status = 0;
        // Polls without blocking, every 20 ms. An interrupted wait is simply retried on the next
        // pass, and any other wait error gives -1.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!noticed && elapsed >= limits.noticeAfterMs) {
            noticed = true;
            limits.notice();
        }
        // A timeout of 0 or less means no limit. For example, 120 seconds kills the program once
        // 120000 ms have passed.
        if (limits.timeoutSeconds > 0 && elapsed >= limits.timeoutSeconds * 1000LL) {
            // The program runs in a process group of its own: its helpers go with it.
            kill(-pid, SIGKILL);
            // The program itself is also killed, in case it is not the head of a process group.
            kill(pid, SIGKILL);
            // The killed program is reaped so it does not remain a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Blocks until the program ends, retrying after signals. It returns the raw wait status, or -1 on
// any other wait error.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

// file://URL of a local path, with everything but unreserved characters percent-encoded.
std::string FileUrl(const std::string& path) {
    std::string url = "file://";
    for (const char ch : path) {
        // The cast makes bytes above 127 encode as two hex digits, e.g. 0xC3 as "%C3". It also
        // keeps isalnum from getting a negative value.
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalnum(byte) || std::strchr("/-._~", ch) != nullptr) {
            url += ch;
        } else {
            char escaped[4];
            // "%XX" plus its terminator fills the 4-byte buffer exactly.
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

std::string ReadTail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // Only the last 400 characters are kept, enough for the converter's final error in a message.
    // A missing log gives an empty text.
    return all.size() > 400 ? all.substr(all.size() - 400) : all;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxv-excel-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so the
    // folder is unique and private.
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail("No temporary folder can be made: " + std::string(std::strerror(errno)));
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Removes the folder with everything in it. Errors are ignored because a destructor must not
    // throw.
    std::filesystem::remove_all(m_path, ignored);
}

// Splits on white space only, with no quoting, so "lp -d office" gives three words and a quoted
// name with a space is split in two.
std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

int RunAndWait(const std::vector<std::string>& arguments, const std::string& logFile,
               const WaitLimits& limits) {
    if (arguments.empty()) {
        Fail("No program to run.");
    }
    FileActions actions;
    // Without a log file, the program's standard output goes to our standard error. With one, both
    // of its outputs go to the log, which is created or emptied with mode 0600. The open onto
    // stdout must come before the dup2 onto stderr.
    if (logFile.empty()) {
        posix_spawn_file_actions_adddup2(actions.Get(), STDERR_FILENO, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, logFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(actions.Get(), STDOUT_FILENO, STDERR_FILENO);
    }
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t pid = 0;
    std::vector<char*> environment = ChildEnvironment();
    const bool limited = limits.timeoutSeconds > 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own is needed only when a time limit may have to kill the program together
    // with its helpers.
    if (limited) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    // posix_spawnp searches PATH and returns the error number itself rather than setting errno.
    const int error =
        posix_spawnp(&pid, argv[0], actions.Get(), &attributes, argv.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        Fail("The program " + arguments[0] + " cannot be started: " + std::strerror(error));
    }
    // Polling is used only when a time limit or a notice needs it; otherwise the wait blocks.
    const int status = limited || limits.notice ? WaitWithin(pid, limits) : WaitFor(pid);
    if (status == -2) {
        Fail(!limits.timeoutMessage.empty()
                 ? limits.timeoutMessage
                 : "The program " + arguments[0] + " did not finish within " +
                       std::to_string(limits.timeoutSeconds) + " seconds and was stopped.");
    }
    // A program killed by a signal fails here. Otherwise its exit code, from 0 to 255, is returned
    // for the caller to judge.
    if (status < 0 || !WIFEXITED(status)) {
        Fail("The program " + arguments[0] + " did not finish.");
    }
    return WEXITSTATUS(status);
}

void StartDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        Fail("No program to run.");
    }
    // The intermediate child starts the program and exits at once, so the program is never
    // left as this process's zombie; its exit status says whether the start worked.
    std::vector<char*> argv = ArgumentVector(arguments);
    // Both vectors are built before the fork, so the child only spawns and exits.
    std::vector<char*> environment = ChildEnvironment();
    const pid_t child = fork();
    if (child < 0) {
        Fail("The program " + arguments[0] + " cannot be started: " + std::strerror(errno));
    }
    if (child == 0) {
        pid_t program = 0;
        // The intermediate child exits with 0 when the spawn worked and 127 when it failed. The
        // started program is not waited for, and its own exit status is never seen.
        _exit(posix_spawnp(&program, argv[0], nullptr, nullptr, argv.data(), environment.data()) ==
                      0
                  ? 0
                  : 127);
    }
    const int status = WaitFor(child);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("The program " + arguments[0] + " cannot be started.");
    }
}

int RenderTimeoutSeconds() {
    const CString text = GetSetting("KXV_SOFFICE_TIMEOUT", "120");
    int seconds = 0;
    const std::string value = text.str();
    // from_chars takes only digits and a leading minus, so "120" passes but " 120", "+120", "12s"
    // and an empty setting are refused.
    const auto result = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (result.ec != std::errc() || result.ptr != value.data() + value.size() || seconds < 1 ||
        seconds > 86400) {
        Fail("KXV_SOFFICE_TIMEOUT must be a whole number of seconds from 1 to 86400, not \"" +
             value + "\".");
    }
    return seconds;
}

std::string RenderToPdf(const std::string& workbookPath, const ScratchFolder& scratch,
                        const std::function<void(const std::string&)>& progress) {
    // Both the output folder and the log are inside the scratch folder and vanish with it.
    const std::string outFolder = scratch.Path() + "/pdf";
    const std::string log = scratch.Path() + "/soffice.log";
    WaitLimits limits;
    limits.timeoutSeconds = RenderTimeoutSeconds();
    limits.noticeAfterMs = 1000;
    if (progress) {
        // The lambda holds progress by reference; that is enough because RunAndWait finishes
        // before this function returns.
        limits.notice = [&progress] { progress("Rendering PDF with LibreOffice\u2026"); };
    }
    // A profile of its own keeps this instance apart from any office program the user runs.
    limits.timeoutMessage = "LibreOffice (soffice) did not render the PDF within " +
                            std::to_string(limits.timeoutSeconds) +
                            " seconds and was stopped (time limit: the setting "
                            "KXV_SOFFICE_TIMEOUT).";
    // The user-installation argument gives LibreOffice a profile inside the scratch folder as a
    // file URL, which is why the path is percent-encoded.
    const int status = RunAndWait(
        {"soffice", "-env:UserInstallation=" + FileUrl(scratch.Path() + "/profile"), "--headless",
         "--norestore", "--convert-to", "pdf", "--outdir", outFolder, workbookPath},
        log, limits);
    const std::string stem = std::filesystem::path(workbookPath).stem().string();
    // The converter names the PDF after the workbook, so ".../Run.xlsx" becomes "pdf/Run.pdf".
    const std::string pdf = outFolder + "/" + stem + ".pdf";
    // The converter reports success even when it wrote nothing.
    std::error_code error;
    // With an error code, file_size returns the largest unsigned value instead of 0, so the error
    // test is needed to catch a missing PDF.
    if (status != 0 || std::filesystem::file_size(pdf, error) == 0 || error) {
        Fail("The report could not be rendered for printing: " + ReadTail(log));
    }
    return pdf;
}

}  // namespace kxv::excel
