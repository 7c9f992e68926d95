// The scripted host: queued answers and scripts, and the record of what was shown.
#include "platform/ui/ScriptedHost.h"

#include <QDialog>
#include <stdexcept>

namespace kxv::ui {

// The answer is popped and recorded only after both checks pass, so on failure it stays queued and
// nothing is added to Messages.
Answer ScriptedHost::MessageBox(const MessageBoxSpec& spec) {
    const std::string quoted = "\"" + spec.text.str() + "\"";
    if (m_answers.empty()) {
        throw std::logic_error("no answer is queued for the message box " + quoted);
    }
    const Answer answer = m_answers.front();
    if (!Offers(spec.buttons, answer)) {
        throw std::logic_error(std::string("the queued answer ") + AnswerText(answer) +
                               " is not a button of the message box " + quoted);
    }
    m_answers.pop_front();
    m_messages.push_back({spec, answer});
    return answer;
}

int ScriptedHost::RunModal(QDialog& dialog) {
    // When the script or a handler throws, the exception leaves before the record, so Dialogs
    // lists only runs that returned a result.
    const int result = m_scripts.RunNext(dialog);
    m_dialogs.push_back({dialog.objectName().toStdString(), dialog.metaObject()->className(),
                         CString(dialog.windowTitle().toStdString()), result});
    return result;
}

void ScriptedHost::EndWaitCursor() {
    // Unbalanced calls throw instead of letting the depth go negative, so a test sees the extra
    // EndWaitCursor.
    if (m_waitDepth == 0) {
        throw std::logic_error("the wait cursor was ended more often than begun");
    }
    --m_waitDepth;
}

}  // namespace kxv::ui
