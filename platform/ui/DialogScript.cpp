// The queue of dialog scripts and the modal run that plays them.
#include "platform/ui/DialogScript.h"

#include <QDialog>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "platform/ui/ModalRun.h"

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

    ModalRun run(dialog);
    // A timer that dies with this call never plays the script after the dialog is gone.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
        // The script is guarded as a handler is: its failure ends the dialog and is thrown on.
        RunHandler([&] { script(dialog); });
        if (dialog.isVisible()) {
            dialog.reject();
        }
    });
    timer.start(0);
    return run.Exec();
}

}  // namespace kxv::ui
