// kxv watch: listens on the session bus for the message the validation manager posts after
// each stored result, and prints one line per message, as a log viewer would refresh.
#include <QCoreApplication>
#include <QTimer>
#include <iostream>
#include <memory>

#include "app/Command.h"
#include "manager/CKXVManager.h"
#include "platform/ui/Broadcast.h"

namespace kxv::app {

namespace {

// Both values are checked to be non-negative when parsed.
struct WatchOptions {
    int count = 0;    // 0: until stopped
    int timeout = 0;  // seconds; 0: none
};

int RunWatch(const WatchOptions& options) {
    // QCoreApplication keeps references to argc and argv, so they must outlive it. The name sits
    // in a writable array because argv holds char*.
    int argc = 1;
    char program[] = "kxv";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    int seen = 0;
    const CString wanted = CKXVManager::GetValidationLogViewerMessageName();
    // Messages with other names are ignored. The one printed line shows the local time, the name
    // and wParam; the last argument is unused.
    kxv::ui::BusBroadcastWatcher watcher([&](const CString& name, long wParam, long) {
        if (name != wanted) {
            return;
        }
        std::cout << COleDateTime::GetCurrentTime().Format("%Y-%m-%d %H:%M:%S") << "  " << name
                  << "  code " << wParam << std::endl;
        // seen is counted only when a count was set, because && skips ++seen otherwise. With a
        // count of 3, the third message quits the loop.
        if (options.count > 0 && ++seen == options.count) {
            application.quit();
        }
    });
    // With no session bus the command fails before entering the event loop.
    if (!watcher.IsWatching()) {
        std::cerr << "kxv: no D-Bus session bus to listen on (DBUS_SESSION_BUS_ADDRESS)\n";
        return kExitFailure;
    }
    // This goes to stderr, so stdout carries only the message lines.
    std::cerr << "Listening for " << wanted << std::endl;
    if (options.timeout > 0) {
        // The timeout is given in seconds and converted to milliseconds. Running out of time also
        // returns success.
        QTimer::singleShot(options.timeout * 1000, &application, &QCoreApplication::quit);
    }
    // This blocks until a count or timeout quits the loop. With neither set, it runs until the
    // process is stopped.
    application.exec();
    return kExitSuccess;
}

}  // namespace

Command WatchCommand() {
    return {
        "watch",
        "Print a line for each stored result that any kxv on this session bus reports",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<WatchOptions>();
            sub.add_option("--count", options->count, "Stop after this many messages")
                ->check(CLI::NonNegativeNumber);
            sub.add_option("--timeout", options->timeout, "Stop after this many seconds")
                ->check(CLI::NonNegativeNumber);
            return [options] { return RunWatch(*options); };
        },
    };
}

}  // namespace kxv::app
