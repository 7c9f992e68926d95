// Playing a dialog without a person: a script acts on the dialog once it is shown, through its
// controls, so the dialog's own handlers run. The scripted host (tests) and the console host
// (the kxv program fills dialogs from its options) share this queue.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

class QDialog;

namespace kxv::ui {

using DialogScript = std::function<void(QDialog&)>;

class DialogScriptQueue {
public:
    void Push(DialogScript script);
    std::size_t Pending() const { return m_scripts.size(); }

    // Runs the dialog modally and plays the next script once the dialog is up. A dialog the
    // script leaves open is rejected, so nothing waits for a person. An exception from the
    // script or from a guarded handler (ModalRun.h) rejects the dialog and is rethrown here.
    // Throws std::logic_error when no script is queued.
    int RunNext(QDialog& dialog);

private:
    std::deque<DialogScript> m_scripts;
};

}  // namespace kxv::ui
