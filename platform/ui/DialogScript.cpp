// The queue of dialog scripts and the modal run that plays them.
#include "platform/ui/DialogScript.h"

#include <QDialog>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <string>

namespace kxv::ui {

void DialogScriptQueue::Push(DialogScript script) {
    m_scripts.push_back(std::move(script));
}

int DialogScriptQueue::RunNext(QDialog& dialog) {
    if (m_scripts.empty()) {
        throw std::logic_error("no script is queued for dialog \"" +
                               dialog.windowTitle().toStdString() + "\" (" +
                               dialog.metaObject()->className() + ")");
    }
    DialogScript script = std::move(m_scripts.front());
    m_scripts.pop_front();

    // Exceptions must not cross the event loop: keep one and rethrow it after exec.
    std::exception_ptr failure;
    // A timer that dies with this call never plays the script after the dialog is gone.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        try {
            script(dialog);
        } catch (...) {
            failure = std::current_exception();
        }
        if (dialog.isVisible()) {
            dialog.reject();
        }
    });
    timer.start(0);
    const int result = dialog.exec();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

}  // namespace kxv::ui
