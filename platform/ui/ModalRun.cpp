// The stack of modal runs and the guarded handler.
#include "platform/ui/ModalRun.h"

#include <QDialog>

namespace kxv::ui {

namespace {

// The innermost modal run; each ModalRun sets it on construction and restores the outer one on
// destruction, so runs must end in the reverse order they began.
ModalRun* g_current = nullptr;

}  // namespace

ModalRun::ModalRun(QDialog& dialog) : m_dialog(dialog), m_outer(g_current) {
    g_current = this;
}

ModalRun::~ModalRun() {
    g_current = m_outer;
}

int ModalRun::Exec() {
    const int result = m_dialog.exec();
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    return result;
}

void ModalRun::Hold(std::exception_ptr failure) {
    // Only the first failure is kept, so the rethrown exception is the original cause rather than
    // a later consequence.
    if (!m_failure) {
        m_failure = std::move(failure);
    }
    if (m_dialog.isVisible()) {
        m_dialog.reject();
    }
}

ModalRun* ModalRun::Current() {
    return g_current;
}

void RunHandler(const std::function<void()>& handler) {
    ModalRun* const run = ModalRun::Current();
    if (run == nullptr) {
        handler();
        return;
    }
    // After a failure, further handlers of this run are skipped instead of acting on a dialog that
    // is already being closed.
    if (run->Failed()) {
        return;
    }
    try {
        handler();
    } catch (...) {
        run->Hold(std::current_exception());
    }
}

}  // namespace kxv::ui
