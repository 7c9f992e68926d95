// What the kxv commands that show Qt widgets share: the application object, and the check
// that a desktop is there for --gui (Qt aborts the program when it finds none).
#pragma once

#include <QApplication>

namespace kxv::app {

// Whether DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM names somewhere to show windows.
bool HasDisplay();
// The one line --gui gives without a display.
const char* NoDisplayMessage();

// The application object of a command, with the arguments it must outlive.
class QtSession {
public:
    QtSession() : m_application(m_argc, m_argv) {}
    QtSession(const QtSession&) = delete;
    QtSession& operator=(const QtSession&) = delete;

private:
    int m_argc = 1;
    char m_name[4] = "kxv";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_application;
};

}  // namespace kxv::app
