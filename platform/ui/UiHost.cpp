// The current host and the helpers the module calls through it.
#include "platform/ui/UiHost.h"

#include <stdexcept>

#include "platform/resources/StringTable.h"

namespace kxv::ui {

namespace {

// The installed host, which is not owned here. It stays null until SetCurrentHost installs one,
// and CurrentHost never hands out a null.
UiHost* g_host = nullptr;

}  // namespace

Answer EffectiveDefault(const MessageBoxSpec& spec) {
    if (Offers(spec.buttons, spec.defaultButton)) {
        return spec.defaultButton;
    }
    // The requested default is not on this box, so a fixed button is used instead: Yes for YesNo,
    // and OK for Ok and OkCancel.
    return spec.buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

bool Offers(Buttons buttons, Answer answer) {
    switch (buttons) {
        case Buttons::Ok:
            return answer == Answer::Ok;
        case Buttons::OkCancel:
            return answer == Answer::Ok || answer == Answer::Cancel;
        case Buttons::YesNo:
            return answer == Answer::Yes || answer == Answer::No;
    }
    return false;
}

const char* AnswerText(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
    }
    return "";
}

UiHost& CurrentHost() {
    if (g_host == nullptr) {
        throw std::logic_error("no UI host is installed");
    }
    return *g_host;
}

// Returning the previous host lets ScopedHost put it back, so nested scopes unwind in reverse
// order.
UiHost* SetCurrentHost(UiHost* host) {
    UiHost* previous = g_host;
    g_host = host;
    return previous;
}

// The host is bound once here, so EndWaitCursor reaches the host that began the cursor even if
// another is installed meanwhile. With no host, CurrentHost throws before any cursor is shown.
WaitCursor::WaitCursor() : m_host(CurrentHost()) {
    m_host.BeginWaitCursor();
}

WaitCursor::~WaitCursor() {
    m_host.EndWaitCursor();
}

Answer ShowMessage(const CString& text, Buttons buttons, Icon icon, Answer defaultButton) {
    // Held until the box closes, so the module's string table stays current while the host shows
    // it.
    ResourceScope scope;
    return CurrentHost().MessageBox({text, CString(), buttons, icon, defaultButton});
}

Answer ShowMessage(unsigned textId, Buttons buttons, Icon icon, Answer defaultButton) {
    ResourceScope scope;
    CString text;
    text.LoadString(textId);
    // Passes the loaded text to the text overload, which opens its own scope inside this one.
    return ShowMessage(text, buttons, icon, defaultButton);
}

int DoModal(QDialog& dialog) {
    ResourceScope scope;
    return CurrentHost().RunModal(dialog);
}

void RequestHelp(unsigned topic) {
    CurrentHost().RequestHelp(topic);
}

CString DescribeHelpTopic(unsigned topic) {
    CString line;
    line.Format("Help topic %u: see README.md of KX Validation, or run \"kxv help\".", topic);
    return line;
}

}  // namespace kxv::ui
