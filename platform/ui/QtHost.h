// The desktop host: real message boxes and modal dialogs on the running Qt application.
#pragma once

#include <QPointer>
#include <QWidget>
#include <iosfwd>

#include "platform/ui/UiHost.h"

namespace kxv::ui {

class QtHost : public UiHost {
public:
    // There is no help system: a help request prints where help lives on helpOut.
    explicit QtHost(std::ostream& helpOut);
    QtHost();  // help to std::cerr

    // The owner of boxes and dialogs shown without one; by default the active window.
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }

    Answer MessageBox(const MessageBoxSpec& spec) override;
    int RunModal(QDialog& dialog) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void RequestHelp(unsigned topic) override;
    QWidget* MainWindow() override;

private:
    std::ostream& m_helpOut;
    QPointer<QWidget> m_mainWindow;
};

}  // namespace kxv::ui
