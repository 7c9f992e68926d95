// Acting on a dialog's controls as the operator would, by control id (the widget's object
// name), so the handlers connected to them run. For dialog scripts; each throws
// std::invalid_argument for a missing control or item, and std::logic_error for an action the
// operator could not take (a disabled control, a read-only edit).
#pragma once

#include <string>

#include "platform/types/CString.h"

class QWidget;

namespace kxv::ui {

// A control id: its number or its object name ("53").
class ControlId {
public:
    ControlId(unsigned id) : m_name(std::to_string(id)) {}  // NOLINT: ids are written as numbers
    ControlId(const char* name) : m_name(name) {}           // NOLINT
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

// The control of that id inside root.
QWidget& FindControl(QWidget& root, const ControlId& id);

// Types text into an edit (line edit, text edit, editable combo box).
void SetText(QWidget& root, const ControlId& id, const CString& text);
// The text shown by a label, edit, button or combo box (its current item).
CString GetText(QWidget& root, const ControlId& id);
// Clicks a button.
void Click(QWidget& root, const ControlId& id);
// Ticks or clears a check box or radio button by clicking it when its state differs.
void Check(QWidget& root, const ControlId& id, bool checked);
bool IsChecked(QWidget& root, const ControlId& id);
// Selects the item with that exact text, or at that index (the top-level row of a list or
// tree), in a combo box, list, tree, tab widget or tab bar.
void SelectItem(QWidget& root, const ControlId& id, const CString& text);
void SelectItem(QWidget& root, const ControlId& id, int index);

}  // namespace kxv::ui
