// Control actions for dialog scripts, through the widgets' own user-level entry points.
#include "platform/ui/DialogDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <stdexcept>

namespace kxv::ui {

namespace {

QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

CString FromQt(const QString& text) {
    return CString(text.toStdString());
}

std::string Describe(const ControlId& id) {
    return "control " + id.Name();
}

// [[noreturn]] lets callers such as GetText end on this call without a return; the message names
// the runtime class, e.g. "control 53 (QLabel) does not support clicking".
[[noreturn]] void Unsupported(const ControlId& id, const QWidget& widget, const char* action) {
    throw std::invalid_argument(Describe(id) + " (" + widget.metaObject()->className() +
                                ") does not support " + action);
}

// A disabled control gives std::logic_error, not std::invalid_argument: the control exists but the
// operator could not use it.
void RequireEnabled(const ControlId& id, const QWidget& widget) {
    if (!widget.isEnabled()) {
        throw std::logic_error(Describe(id) + " is disabled");
    }
}

// Typing into an edit: replaces the selection through the edit's own input path, so length
// limits, validators and the textEdited signal behave as for keystrokes.
void TypeInto(const ControlId& id, QLineEdit& edit, const QString& text) {
    if (edit.isReadOnly()) {
        throw std::logic_error(Describe(id) + " is read-only");
    }
    // Selecting everything first makes the insert replace the whole old text instead of adding at
    // the cursor.
    edit.selectAll();
    edit.insert(text);
}

// "&Optics" as the operator reads it: "Optics"; "&&" is a literal ampersand.
QString WithoutMnemonic(const QString& text) {
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        plain += text[i];
    }
    return plain;
}

// The script may give a tab label either as written, with its ampersand, or as shown.
bool SameLabel(const QString& shown, const QString& wanted) {
    return shown == wanted || WithoutMnemonic(shown) == wanted;
}

void SelectComboIndex(QComboBox& combo, int index) {
    // setCurrentIndex alone signals only a change of index; activated and textActivated are
    // emitted here even when the item was already current.
    combo.setCurrentIndex(index);
    // An operator's pick also reports activation, which handlers of list picks listen to.
    emit combo.activated(index);
    emit combo.textActivated(combo.itemText(index));
}

void SelectViewIndex(QAbstractItemView& view, const QModelIndex& index) {
    // ClearAndSelect with Rows drops any earlier selection and selects the whole row of the item,
    // which also becomes the current one.
    view.selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

[[noreturn]] void NoSuchItem(const ControlId& id, const std::string& item) {
    throw std::invalid_argument(Describe(id) + " has no item " + item);
}

}  // namespace

QWidget& FindControl(QWidget& root, const ControlId& id) {
    // findChild searches all descendants, not only direct children; when several widgets share the
    // name, only the one it returns is acted on.
    auto* widget = root.findChild<QWidget*>(QString::fromStdString(id.Name()));
    if (widget == nullptr) {
        throw std::invalid_argument(Describe(id) + " not found in " +
                                    root.metaObject()->className());
    }
    return *widget;
}

void SetText(QWidget& root, const ControlId& id, const CString& text) {
    QWidget& widget = FindControl(root, id);
    RequireEnabled(id, widget);
    // A combo box is typed into only when editable, because only then does it have a line edit; a
    // non-editable one falls through to Unsupported.
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        TypeInto(id, *edit, ToQt(text));
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget); combo && combo->isEditable()) {
        TypeInto(id, *combo->lineEdit(), ToQt(text));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(&widget)) {
        if (plain->isReadOnly()) {
            throw std::logic_error(Describe(id) + " is read-only");
        }
        // Unlike TypeInto, this replaces the whole content directly rather than through the input
        // path of single keystrokes.
        plain->setPlainText(ToQt(text));
    } else if (auto* rich = qobject_cast<QTextEdit*>(&widget)) {
        if (rich->isReadOnly()) {
            throw std::logic_error(Describe(id) + " is read-only");
        }
        // setPlainText takes the text literally, so markup characters in the script's text stay as
        // typed.
        rich->setPlainText(ToQt(text));
    } else {
        Unsupported(id, widget, "typing");
    }
}

CString GetText(QWidget& root, const ControlId& id) {
    // Reading needs no enabled check: a disabled control still shows its text.
    QWidget& widget = FindControl(root, id);
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        return FromQt(label->text());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        return FromQt(edit->text());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        return FromQt(button->text());
    }
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // For a combo box this is the current item's text, or the typed text when editable; empty
        // when it has no items.
        return FromQt(combo->currentText());
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&widget)) {
        return FromQt(plain->toPlainText());
    }
    if (auto* rich = qobject_cast<QTextEdit*>(&widget)) {
        return FromQt(rich->toPlainText());
    }
    if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
        return FromQt(group->title());
    }
    Unsupported(id, widget, "reading a text");
}

void Click(QWidget& root, const ControlId& id) {
    QWidget& widget = FindControl(root, id);
    // The kind of control is checked before its enabled state, so a wrong control reports
    // std::invalid_argument even while disabled.
    auto* button = qobject_cast<QAbstractButton*>(&widget);
    if (button == nullptr) {
        Unsupported(id, widget, "clicking");
    }
    RequireEnabled(id, widget);
    button->click();
}

void Check(QWidget& root, const ControlId& id, bool checked) {
    QWidget& widget = FindControl(root, id);
    auto* button = qobject_cast<QAbstractButton*>(&widget);
    if (button == nullptr || !button->isCheckable()) {
        Unsupported(id, widget, "ticking");
    }
    RequireEnabled(id, widget);
    // Clicking only when the state differs keeps an already matching button from toggling and
    // signalling.
    if (button->isChecked() != checked) {
        button->click();
    }
    // Catches a button whose click does not give the wanted state, such as a checked radio button
    // that stays checked when clicked.
    if (button->isChecked() != checked) {
        throw std::logic_error(Describe(id) + " cannot be " + (checked ? "ticked" : "cleared") +
                               " by clicking it");
    }
}

bool IsChecked(QWidget& root, const ControlId& id) {
    QWidget& widget = FindControl(root, id);
    // No enabled check: the state of a disabled button can still be read.
    auto* button = qobject_cast<QAbstractButton*>(&widget);
    if (button == nullptr || !button->isCheckable()) {
        Unsupported(id, widget, "ticking");
    }
    return button->isChecked();
}

void SelectItem(QWidget& root, const ControlId& id, const CString& text) {
    QWidget& widget = FindControl(root, id);
    RequireEnabled(id, widget);
    const QString wanted = ToQt(text);
    const std::string quoted = "\"" + text.str() + "\"";
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // An exact, case-sensitive match of the whole item text; unlike tab labels, no ampersand
        // is ignored.
        const int index = combo->findText(wanted, Qt::MatchExactly);
        if (index < 0) {
            NoSuchItem(id, quoted);
        }
        SelectComboIndex(*combo, index);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(&widget)) {
        // The first tab whose label matches wins; later tabs with the same label are never
        // reached.
        for (int i = 0; i < tabs->count(); ++i) {
            if (SameLabel(tabs->tabText(i), wanted)) {
                tabs->setCurrentIndex(i);
                return;
            }
        }
        NoSuchItem(id, quoted);
    } else if (auto* bar = qobject_cast<QTabBar*>(&widget)) {
        for (int i = 0; i < bar->count(); ++i) {
            if (SameLabel(bar->tabText(i), wanted)) {
                bar->setCurrentIndex(i);
                return;
            }
        }
        NoSuchItem(id, quoted);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(&widget)) {
        QAbstractItemModel* model = view->model();
        // With no model, or a model with no rows under the view's root, first is invalid and the
        // search is skipped, so the item is reported missing.
        const QModelIndex first =
            model != nullptr ? model->index(0, 0, view->rootIndex()) : QModelIndex();
        // MatchRecursive also searches child rows of a tree, and the hit count of 1 stops at the
        // first match in row order.
        const QModelIndexList found = first.isValid()
                                          ? model->match(first, Qt::DisplayRole, wanted, 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive)
                                          : QModelIndexList();
        if (found.isEmpty()) {
            NoSuchItem(id, quoted);
        }
        SelectViewIndex(*view, found.front());
    } else {
        Unsupported(id, widget, "selecting an item");
    }
}

void SelectItem(QWidget& root, const ControlId& id, int index) {
    QWidget& widget = FindControl(root, id);
    RequireEnabled(id, widget);
    const std::string described = "at index " + std::to_string(index);
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // Negative indexes and ones past the end are both rejected; 7 in a box of 7 items is
        // reported as "at index 7".
        if (index < 0 || index >= combo->count()) {
            NoSuchItem(id, described);
        }
        SelectComboIndex(*combo, index);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(&widget)) {
        if (index < 0 || index >= tabs->count()) {
            NoSuchItem(id, described);
        }
        tabs->setCurrentIndex(index);
    } else if (auto* bar = qobject_cast<QTabBar*>(&widget)) {
        if (index < 0 || index >= bar->count()) {
            NoSuchItem(id, described);
        }
        bar->setCurrentIndex(index);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(&widget)) {
        // Only rows directly under the view's root are reachable by index; a negative or too large
        // row gives an invalid index and so a missing item.
        const QModelIndex item = view->model() != nullptr
                                     ? view->model()->index(index, 0, view->rootIndex())
                                     : QModelIndex();
        if (!item.isValid()) {
            NoSuchItem(id, described);
        }
        SelectViewIndex(*view, item);
    } else {
        Unsupported(id, widget, "selecting an item");
    }
}

}  // namespace kxv::ui
