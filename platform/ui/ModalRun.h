// Exceptions and Qt's event loop. Qt's widget libraries are built without exceptions, so one
// that unwinds through them skips their clean-up. A dialog's handler is therefore guarded: what
// it throws is held by the modal run of the dialog, which ends the dialog, and is thrown on
// from where the run was started once the dialog's loop has returned.
#pragma once

#include <exception>
#include <functional>
#include <utility>

class QDialog;

namespace kxv::ui {

// One modal run of a dialog, as a host starts it; runs nest as dialogs open dialogs.
class ModalRun {
public:
    explicit ModalRun(QDialog& dialog);
    ~ModalRun();
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // Runs the dialog's loop; QDialog::Accepted or QDialog::Rejected. Throws what a handler
    // failed with, once the loop has returned.
    int Exec();
    // Keeps the first failure and rejects the dialog.
    void Hold(std::exception_ptr failure);
    bool Failed() const { return static_cast<bool>(m_failure); }

    // The innermost run; null while no dialog runs modally.
    static ModalRun* Current();

private:
    QDialog& m_dialog;
    ModalRun* m_outer;
    std::exception_ptr m_failure;
};

// Runs a dialog's handler. What it throws is held by the current modal run, and once that run
// holds a failure its dialog's handlers no longer run. Outside a modal run it propagates.
void RunHandler(const std::function<void()>& handler);

// The handler to connect to a control's signal: it runs through RunHandler.
template <typename Handler>
auto Guarded(Handler handler) {
    return [handler = std::move(handler)] { RunHandler(handler); };
}

}  // namespace kxv::ui
