// Driving controls by id: each kind of control takes the operator's action through its own
// signals, and actions the operator could not take fail loudly.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <stdexcept>

#include "platform/ui/DialogDriver.h"

using namespace kxv::ui;

namespace {

template <typename Widget, typename... Args>
Widget* Add(QWidget& parent, const char* id, Args&&... args) {
    // Constructor arguments go before the parent, so the dialog owns each widget and deletes it
    // with itself. The object name is the decimal id that the driver calls pass, e.g. "55" for
    // SelectItem(dialog, 55, ...).
    auto* widget = new Widget(std::forward<Args>(args)..., &parent);
    widget->setObjectName(id);
    return widget;
}

class DialogDriverTest : public ::testing::Test {
protected:
    // Builds one control of each kind the driver handles, named with the ids the tests use. Both
    // radio buttons have the dialog as parent, so Qt's auto-exclusive grouping makes ticking 61
    // untick 67, which ReadsTextsAndTicks relies on.
    DialogDriverTest() {
        combo = Add<QComboBox>(dialog, "55");
        combo->addItems({"CN-1", "CN-2"});
        list = Add<QListWidget>(dialog, "70");
        list->addItems({"Spec 3.0", "RevA", "RevB"});
        tree = Add<QTreeWidget>(dialog, "71");
        // "DD Median" sits under "Optics", so finding it by text must search below the top level.
        // Index 1 is expected to reach "Reporter", the second top-level item, so indices skip the
        // child.
        auto* parentItem = new QTreeWidgetItem(tree, QStringList{"Optics"});
        new QTreeWidgetItem(parentItem, QStringList{"DD Median"});
        new QTreeWidgetItem(tree, QStringList{"Reporter"});
        tabs = Add<QTabWidget>(dialog, "72");
        // The '&' marks a mnemonic; tabs are matched by their text as read, with the '&' dropped.
        tabs->addTab(new QWidget, "&Optics");
        tabs->addTab(new QWidget, "Re&porter");
        bar = Add<QTabBar>(dialog, "73");
        bar->addTab("Low");
        bar->addTab("High");
        // The read-only edit and the disabled box are targets that ImpossibleActionsThrow expects
        // to be refused, and it then checks that neither changed.
        readOnly = Add<QLineEdit>(dialog, "53");
        readOnly->setReadOnly(true);
        disabled = Add<QCheckBox>(dialog, "1180", "Use High RP1 Target");
        disabled->setEnabled(false);
        radioAll = Add<QRadioButton>(dialog, "67", "&All");
        Add<QRadioButton>(dialog, "61", "&Optics");
        // Only 67 starts ticked, so IsChecked(67) is true until 61 is ticked.
        radioAll->setChecked(true);
        label = Add<QLabel>(dialog, "1107", "NA");
    }

    // Declared before the raw pointers it owns the targets of; the pointers only point into its
    // children.
    QDialog dialog;
    QComboBox* combo;
    QListWidget* list;
    QTreeWidget* tree;
    QTabWidget* tabs;
    QTabBar* bar;
    QLineEdit* readOnly;
    QCheckBox* disabled;
    QRadioButton* radioAll;
    QLabel* label;
};

TEST_F(DialogDriverTest, SelectsByTextAndIndexInEveryKindOfList) {
    int activated = -1;
    // QComboBox::activated is emitted for a user's pick, not for setCurrentIndex, so activated ==
    // 1 shows that the driver produces the signal a real pick would.
    QObject::connect(combo, &QComboBox::activated, [&](int index) { activated = index; });
    SelectItem(dialog, 55, "CN-2");
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(activated, 1);
    // Picking index 0 must emit activated again, turning 1 into 0.
    SelectItem(dialog, 55, 0);
    EXPECT_EQ(activated, 0);

    int row = -1;
    QObject::connect(list, &QListWidget::currentRowChanged, [&](int current) { row = current; });
    SelectItem(dialog, 70, "RevB");
    EXPECT_EQ(row, 2);
    EXPECT_TRUE(list->item(2)->isSelected());
    // Row 1 must replace the selection, not add to it, so row 2 is checked as deselected, the way
    // a plain click behaves.
    SelectItem(dialog, 70, 1);
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(list->item(2)->isSelected());

    SelectItem(dialog, 71, "DD Median");  // a child item
    EXPECT_EQ(tree->currentItem()->text(0), "DD Median");
    SelectItem(dialog, 71, 1);
    EXPECT_EQ(tree->currentItem()->text(0), "Reporter");

    SelectItem(dialog, 72, "Reporter");  // as read, without the mnemonic
    EXPECT_EQ(tabs->currentIndex(), 1);
    SelectItem(dialog, 73, "High");
    EXPECT_EQ(bar->currentIndex(), 1);
    SelectItem(dialog, 73, 0);
    EXPECT_EQ(bar->currentIndex(), 0);
}

TEST_F(DialogDriverTest, ReadsTextsAndTicks) {
    EXPECT_EQ(GetText(dialog, 1107), "NA");
    EXPECT_EQ(GetText(dialog, 55), "CN-1");
    EXPECT_EQ(GetText(dialog, 1180), "Use High RP1 Target");
    EXPECT_TRUE(IsChecked(dialog, 67));
    Check(dialog, 61, true);  // the radio group moves the tick
    EXPECT_FALSE(IsChecked(dialog, 67));
}

TEST_F(DialogDriverTest, ImpossibleActionsThrow) {
    // Missing cases expect std::invalid_argument: the control, item or index does not exist, or
    // the control takes no such action. The others expect plain std::logic_error: the action
    // exists, but the control's state forbids it now.
    struct Case {
        const char* what;
        std::function<void()> action;
        bool missing;  // std::invalid_argument, else std::logic_error
    };
    const Case cases[] = {
        {"unknown control", [&] { Click(dialog, 4242); }, true},
        {"unknown item", [&] { SelectItem(dialog, 55, "CN-9"); }, true},
        {"index past the end", [&] { SelectItem(dialog, 70, 3); }, true},
        {"negative index", [&] { SelectItem(dialog, 72, -1); }, true},
        {"clicking a label", [&] { Click(dialog, 1107); }, true},
        {"typing into a label", [&] { SetText(dialog, 1107, "x"); }, true},
        {"typing into a fixed list", [&] { SetText(dialog, 55, "x"); }, true},
        {"typing into a read-only edit", [&] { SetText(dialog, 53, "x"); }, false},
        {"ticking a disabled box", [&] { Check(dialog, 1180, true); }, false},
        {"clearing the ticked radio", [&] { Check(dialog, 67, false); }, false},
    };
    // Each action must throw. Reaching ADD_FAILURE means the driver let an impossible action
    // through, and the case name says which one.
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const std::logic_error& error) {  // std::invalid_argument is one too
            // Both kinds land in the same catch, so only this cast tells them apart for comparison
            // with the expected kind.
            const bool missing = dynamic_cast<const std::invalid_argument*>(&error) != nullptr;
            EXPECT_EQ(missing, c.missing) << c.what << ": " << error.what();
        }
    }
    // Refused actions must leave no trace: the read-only edit stays empty and the disabled box
    // stays unticked, so the checks run before anything changes.
    EXPECT_EQ(readOnly->text(), "");
    EXPECT_FALSE(disabled->isChecked());
}

}  // namespace
