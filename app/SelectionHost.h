// The validate command's stand-in between the validation manager and the host it runs on:
// it fills the selection dialog from the command's options and keeps the errors the manager
// shows, so the command can say why a result was not stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/UiHost.h"

namespace kxv::app {

// What the operator chose on the command line.
struct SelectionChoice {
    std::string user;
    std::string control;  // empty: the dialog's own choice (the one last used)
    std::string target;   // "low" or "high"
    std::string type;     // "all", "optics", "fluidics", "reporter" or "classify"
};

// Fills the validation selection dialog as the operator would, without confirming it. An
// unknown or inactive control number throws std::invalid_argument.
void FillSelection(QDialog& dialog, const SelectionChoice& choice);

// Stands between the manager and the host the command runs on (terminal or desktop): keeps
// the errors the manager shows (a plain box: a database failure), so the summary can give the
// reason a result was not stored, and fills the selection dialog from the options before the
// desktop shows it.
class RecordingHost : public kxv::ui::UiHost {
public:
    explicit RecordingHost(kxv::ui::UiHost& inner) : m_inner(inner) {}

    void FillSelectionWith(std::function<void(QDialog&)> fill) { m_fill = std::move(fill); }
    // The errors shown since the last call, oldest first, in one line.
    std::string TakeErrors();

    kxv::ui::Answer MessageBox(const kxv::ui::MessageBoxSpec& spec) override;
    // The selection dialog is filled once it has set itself up, as an operator would find it.
    int RunModal(QDialog& dialog) override;
    void BeginWaitCursor() override { m_inner.BeginWaitCursor(); }
    void EndWaitCursor() override { m_inner.EndWaitCursor(); }
    void RequestHelp(unsigned topic) override { m_inner.RequestHelp(topic); }
    QWidget* MainWindow() override { return m_inner.MainWindow(); }

private:
    kxv::ui::UiHost& m_inner;
    std::function<void(QDialog&)> m_fill;
    std::vector<std::string> m_errors;
};

}  // namespace kxv::app
