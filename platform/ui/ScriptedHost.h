// The host for tests: answers message boxes from a queue, plays a queued script on each modal
// dialog, and records everything shown, so a test can say what the operator does and check
// what the operator saw.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/DialogScript.h"
#include "platform/ui/UiHost.h"

namespace kxv::ui {

class ScriptedHost : public UiHost {
public:
    struct ShownMessage {
        MessageBoxSpec spec;
        Answer answer;
    };
    struct ShownDialog {
        std::string objectName;
        std::string className;
        CString title;
        int result;
    };

    // The answer to the next message box; it must be one of that box's buttons.
    void QueueAnswer(Answer answer) { m_answers.push_back(answer); }
    // The script for the next modal dialog.
    void QueueScript(DialogScript script) { m_scripts.Push(std::move(script)); }
    std::size_t PendingAnswers() const { return m_answers.size(); }
    std::size_t PendingScripts() const { return m_scripts.Pending(); }

    const std::vector<ShownMessage>& Messages() const { return m_messages; }
    const std::vector<ShownDialog>& Dialogs() const { return m_dialogs; }
    const std::vector<unsigned>& HelpTopics() const { return m_helpTopics; }
    int WaitCursorDepth() const { return m_waitDepth; }
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }

    // Throws std::logic_error, naming the text, when no answer is queued or the queued answer
    // is not a button of the box. Thrown from a dialog's guarded handler, it ends the dialog
    // and reaches the test through RunModal.
    Answer MessageBox(const MessageBoxSpec& spec) override;
    // Throws std::logic_error when no script is queued; rethrows what the script threw.
    int RunModal(QDialog& dialog) override;
    void BeginWaitCursor() override { ++m_waitDepth; }
    // Throws std::logic_error when no wait cursor is shown.
    void EndWaitCursor() override;
    void RequestHelp(unsigned topic) override { m_helpTopics.push_back(topic); }
    QWidget* MainWindow() override { return m_mainWindow; }

private:
    std::deque<Answer> m_answers;
    DialogScriptQueue m_scripts;
    std::vector<ShownMessage> m_messages;
    std::vector<ShownDialog> m_dialogs;
    std::vector<unsigned> m_helpTopics;
    int m_waitDepth = 0;
    QWidget* m_mainWindow = nullptr;
};

}  // namespace kxv::ui
