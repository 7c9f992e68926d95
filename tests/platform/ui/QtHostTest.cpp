// The Qt host on the offscreen platform: real message boxes with the buttons, icon and default
// asked for, real modal dialogs, the override cursor and help requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <sstream>

#include "SampleDialog.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"

using namespace kxv::ui;

namespace {

// Calls act with the message box once it is the modal window.
void WhenMessageBoxShows(std::function<void(QMessageBox&)> act, int triesLeft = 100) {
    QTimer::singleShot(triesLeft == 100 ? 0 : 10, [act = std::move(act), triesLeft]() mutable {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            act(*box);
        } else if (triesLeft > 0) {
            WhenMessageBoxShows(std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no message box was shown";
        }
    });
}

class QtHostTest : public ::testing::Test {
protected:
    std::ostringstream help;
    QtHost host{help};
    ScopedHost installed{host};
};

TEST_F(QtHostTest, MessageBoxHasTheButtonsIconAndDefaultAskedFor) {
    struct Case {
        Buttons buttons;
        Icon icon;
        Answer defaultButton;
        QMessageBox::StandardButtons expectedButtons;
        QMessageBox::Icon expectedIcon;
        QMessageBox::StandardButton expectedDefault;
        QMessageBox::StandardButton press;  // NoButton: close the box without a click
        Answer answer;
    };
    const Case cases[] = {
        {Buttons::Ok, Icon::None, Answer::Ok, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok,
         QMessageBox::Ok, Answer::Ok},
        {Buttons::Ok, Icon::Information, Answer::Ok, QMessageBox::Ok, QMessageBox::Information,
         QMessageBox::Ok, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkCancel, Icon::Error, Answer::Ok, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Cancel, Answer::Cancel},
        {Buttons::YesNo, Icon::Error, Answer::No, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Critical, QMessageBox::No, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesNo, Icon::Warning, Answer::Yes, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Warning, QMessageBox::Yes, QMessageBox::NoButton, Answer::No},
        {Buttons::OkCancel, Icon::Question, Answer::Cancel, QMessageBox::Ok | QMessageBox::Cancel,
         QMessageBox::Question, QMessageBox::Cancel, QMessageBox::NoButton, Answer::Cancel},
    };
    const CStringTable hostTable({});
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.expectedDefault));
        bool inspected = false;
        WhenMessageBoxShows([&](QMessageBox& box) {
            inspected = true;
            EXPECT_EQ(box.text(), "Value <b>\nnext line");
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.standardButtons(), c.expectedButtons);
            EXPECT_EQ(box.icon(), c.expectedIcon);
            EXPECT_EQ(box.defaultButton(), box.button(c.expectedDefault));
            EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
            if (c.press == QMessageBox::NoButton) {
                box.reject();
            } else {
                box.button(c.press)->click();
            }
        });
        const CStringTable* before = SetCurrentStringTable(&hostTable);
        const Answer answer =
            ShowMessage("Value <b>\nnext line", c.buttons, c.icon, c.defaultButton);
        EXPECT_EQ(GetCurrentStringTable(), &hostTable);
        SetCurrentStringTable(before);
        EXPECT_TRUE(inspected);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(QtHostTest, RunsDialogsModally) {
    SampleDialog dialog;
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
        SetText(dialog, 53, "desk");
        Click(dialog, 1);
    });
    EXPECT_EQ(DoModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.userName, "desk");
}

TEST_F(QtHostTest, WaitCursorHelpAndMainWindow) {
    {
        WaitCursor wait;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    RequestHelp(209);
    EXPECT_EQ(help.str(), "Help topic 209: see README.md of KX Validation, or run \"kxv help\".\n");

    auto window = std::make_unique<QWidget>();
    host.SetMainWindow(window.get());
    EXPECT_EQ(host.MainWindow(), window.get());
    window.reset();
    EXPECT_EQ(host.MainWindow(), QApplication::activeWindow());
}

}  // namespace
