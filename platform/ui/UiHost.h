// The one seam through which the module shows anything: message boxes, modal dialogs, the wait
// cursor, help requests and the owner window. A program installs one host (the Qt host on a
// desktop, the console host in a terminal, the scripted host in tests) and the module asks it.
#pragma once

#include "platform/types/CString.h"

class QDialog;
class QWidget;

namespace kxv::ui {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Error, Warning, Question };
// The classic numeric values of the answers, which callers may store or compare.
enum class Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct MessageBoxSpec {
    CString text;
    CString caption;  // empty: the host's application name
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer defaultButton = Answer::Ok;
};

// The default button a box really gets: the one asked for when the box has it, else its first.
Answer EffectiveDefault(const MessageBoxSpec& spec);
// Whether the box offers the answer.
bool Offers(Buttons buttons, Answer answer);
// The name of an answer as shown on its button ("OK", "Cancel", "Yes", "No").
const char* AnswerText(Answer answer);

class UiHost {
public:
    virtual ~UiHost() = default;

    // Shows the box modally and returns the button pressed.
    virtual Answer MessageBox(const MessageBoxSpec& spec) = 0;
    // Runs the dialog modally; QDialog::Accepted or QDialog::Rejected.
    virtual int RunModal(QDialog& dialog) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual void RequestHelp(unsigned topic) = 0;
    // The owner of windows shown without one; may be null.
    virtual QWidget* MainWindow() = 0;
};

// The installed host. Throws std::logic_error when none is installed: showing something
// nobody can answer would block for ever.
UiHost& CurrentHost();
// Installs host (null uninstalls) and returns the host installed before.
UiHost* SetCurrentHost(UiHost* host);

// Installs a host for its lifetime, then restores the previous one.
class ScopedHost {
public:
    explicit ScopedHost(UiHost& host) : m_previous(SetCurrentHost(&host)) {}
    ~ScopedHost() { SetCurrentHost(m_previous); }
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    UiHost* m_previous;
};

// Shows the wait cursor of the current host for its lifetime.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    UiHost& m_host;
};

// What the module calls. Each makes this module's string table current while it shows.
Answer ShowMessage(const CString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   Answer defaultButton = Answer::Ok);
// The box with the module's text of textId.
Answer ShowMessage(unsigned textId, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                   Answer defaultButton = Answer::Ok);
int DoModal(QDialog& dialog);
void RequestHelp(unsigned topic);

// The line a host without a help system shows for a help request.
CString DescribeHelpTopic(unsigned topic);

}  // namespace kxv::ui
