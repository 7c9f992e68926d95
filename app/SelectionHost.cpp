// The validate command's selection fill and recording host.
#include "app/SelectionHost.h"

#include <QDialog>
#include <QTimer>

#include "platform/ui/DialogDriver.h"

namespace kxv::app {

namespace {

// The selection dialog's radio button of each validation type.
const char* TypeRadio(const std::string& type) {
    if (type == "optics")
        return "61";
    if (type == "fluidics")
        return "1023";
    if (type == "reporter")
        return "63";
    if (type == "classify")
        return "65";
    return "67";
}

}  // namespace

void FillSelection(QDialog& dialog, const SelectionChoice& choice) {
    // In CFR mode the user field is read-only and already holds the signed-in account.
    if (kxv::ui::GetText(dialog, "53") != choice.user.c_str()) {
        kxv::ui::SetText(dialog, "53", choice.user.c_str());
    }
    if (!choice.control.empty()) {
        kxv::ui::SelectItem(dialog, "55", choice.control.c_str());
    }
    kxv::ui::Check(dialog, "1180", choice.target == "high");
    kxv::ui::Check(dialog, TypeRadio(choice.type), true);
}

std::string RecordingHost::TakeErrors() {
    std::string text;
    for (const std::string& error : m_errors) {
        text += (text.empty() ? "" : "; ") + error;
    }
    m_errors.clear();
    return text;
}

kxv::ui::Answer RecordingHost::MessageBox(const kxv::ui::MessageBoxSpec& spec) {
    if (spec.icon == kxv::ui::Icon::None) {
        CString text = spec.text;
        text.Replace("\n", " ");
        m_errors.push_back(text.str());
    }
    return m_inner.MessageBox(spec);
}

int RecordingHost::RunModal(QDialog& dialog) {
    if (m_fill && std::string(dialog.metaObject()->className()) == "CValidationDlg") {
        QTimer::singleShot(0, &dialog, [this, &dialog] { m_fill(dialog); });
    }
    return m_inner.RunModal(dialog);
}

}  // namespace kxv::app
