// The Qt host on the offscreen platform: real message boxes with the buttons, icon and default
// asked for, real modal dialogs and what their handlers throw, the override cursor and help
// requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <sstream>

#include "SampleDialog.h"
#include "platform/resources/StringTable.h"
#include "platform/types/ComError.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/QtHost.h"

using namespace kxv::ui;

namespace {

// Calls act with the message box once it is the modal window.
void WhenMessageBoxShows(std::function<void(QMessageBox&)> act, int triesLeft = 100) {
    // The first attempt is posted with no delay, and each retry waits 10 ms, so the wait is
    // bounded at about a second. The lambda is mutable so that act can be moved again into the
    // next retry.
    QTimer::singleShot(triesLeft == 100 ? 0 : 10, [act = std::move(act), triesLeft]() mutable {
        // Right after the timer fires, no modal widget may be active yet, or a different one may
        // be.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            act(*box);
        } else if (triesLeft > 0) {
            WhenMessageBoxShows(std::move(act), triesLeft - 1);
        } else {
            ADD_FAILURE() << "no message box was shown";
        }
    });
}

// A dialog whose handlers are guarded as the module's are: "fail" throws a database error,
// "count" counts, "open" runs another such dialog modally.
class GuardedDialog : public QDialog {
public:
    // whenOpened is called on the inner dialog once its modal loop runs. Only the "open" handler
    // calls it, so tests that click "open" must supply it.
    explicit GuardedDialog(std::function<void(GuardedDialog&)> whenOpened = {})
        : m_whenOpened(std::move(whenOpened)) {
        auto* layout = new QVBoxLayout(this);
        for (const char* id : {"fail", "count", "open"}) {
            auto* button = new QPushButton(id, this);
            button->setObjectName(id);
            layout->addWidget(button);
        }
        // Guarded wraps each handler. The tests expect a throw from it to end the dialog and to
        // come out of DoModal once the loop has returned.
        connect(Button("fail"), &QPushButton::clicked, this,
                Guarded([] { throw _com_error(E_FAIL, "the table is locked"); }));
        connect(Button("count"), &QPushButton::clicked, this, Guarded([this] { ++counted; }));
        connect(Button("open"), &QPushButton::clicked, this, Guarded([this] {
                    GuardedDialog inner;
                    // The call is posted before DoModal, so it fires inside the inner dialog's own
                    // loop. With &inner as context, it is dropped if inner is already gone.
                    QTimer::singleShot(0, &inner, [&] { m_whenOpened(inner); });
                    DoModal(inner);
                    // Reached only when DoModal(inner) returns normally; the nested test expects
                    // counted to stay 0.
                    ++counted;
                }));
    }

    QPushButton* Button(const char* id) { return findChild<QPushButton*>(id); }
    // Sends real press and release events through QTest, not the click() slot that other steps
    // call.
    void ClickWithMouse(const char* id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

    int counted = 0;

private:
    std::function<void(GuardedDialog&)> m_whenOpened;
};

// Passes only for the _com_error the "fail" handler throws. Any other exception type is not caught
// here and fails the test on its own.
void ExpectLockedTable(const std::function<void()>& run) {
    try {
        run();
        ADD_FAILURE() << "nothing was thrown";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        EXPECT_EQ(error.Description(), "the table is locked");
    }
}

class QtHostTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the stream before the host that writes help text to
    // it, and the host before ScopedHost installs it for the test.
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
    // NoButton in press closes the box with reject(). The answers expected for that are No for
    // YesNo and Cancel for OkCancel, whatever the default was.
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
            // The text holds "<b>" and a newline; plain-text format shows the tag literally
            // instead of as markup.
            EXPECT_EQ(box.text(), "Value <b>\nnext line");
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.standardButtons(), c.expectedButtons);
            EXPECT_EQ(box.icon(), c.expectedIcon);
            // Compares pointers: the box's default button must be the very button object for the
            // expected standard button.
            EXPECT_EQ(box.defaultButton(), box.button(c.expectedDefault));
            EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
            if (c.press == QMessageBox::NoButton) {
                box.reject();
            } else {
                box.button(c.press)->click();
            }
        });
        // SetCurrentStringTable returns the table it replaces, which is restored at 279 so later
        // cases start from the same state.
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
        // Id 1 is the OK button. With "desk" typed, OnOK accepts instead of showing its message.
        Click(dialog, 1);
    });
    EXPECT_EQ(DoModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.userName, "desk");
}

TEST_F(QtHostTest, HandlerExceptionEndsTheDialogAndIsThrownOnAfterIt) {
    GuardedDialog dialog;
    QTimer::singleShot(0, [&] {
        // The throw happens inside Qt's event dispatch. The dialog must end, and DoModal must
        // rethrow only after its loop exits.
        dialog.ClickWithMouse("fail");
        // The dialog is ending: its other handlers no longer run.
        dialog.Button("count")->click();
    });
    ExpectLockedTable([&] { DoModal(dialog); });
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.counted, 0);
    // No modal run may stay registered after the exception; otherwise the next DoModal below would
    // not start fresh.
    EXPECT_EQ(ModalRun::Current(), nullptr);

    // The host runs the next dialog as if nothing had happened.
    QTimer::singleShot(0, [&] {
        // The same dialog object is reused for a second run; counted going from 0 to 1 shows its
        // handlers work again.
        dialog.ClickWithMouse("count");
        dialog.accept();
    });
    EXPECT_EQ(DoModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.counted, 1);
}

TEST_F(QtHostTest, HandlerExceptionInANestedDialogEndsBoth) {
    // The failure starts two modal loops deep and must unwind through both to the outer DoModal.
    GuardedDialog outer([](GuardedDialog& inner) { inner.ClickWithMouse("fail"); });
    QTimer::singleShot(0, [&] { outer.ClickWithMouse("open"); });
    ExpectLockedTable([&] { DoModal(outer); });
    EXPECT_EQ(outer.counted, 0);  // the opening handler stopped where the inner dialog failed
    EXPECT_FALSE(outer.isVisible());
    // Neither dialog may remain as the active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtHostTest, WaitCursorHelpAndMainWindow) {
    {
        // Scoped: the override cursor must be the wait shape while wait lives and be gone after
        // it.
        WaitCursor wait;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    RequestHelp(209);
    // QtHost writes the help text to the stream it was constructed with.
    EXPECT_EQ(help.str(), "Help topic 209: see README.md of KX Validation, or run \"kxv help\".\n");

    auto window = std::make_unique<QWidget>();
    host.SetMainWindow(window.get());
    EXPECT_EQ(host.MainWindow(), window.get());
    // Once the window set as main is destroyed, MainWindow is expected to fall back to
    // QApplication::activeWindow().
    window.reset();
    EXPECT_EQ(host.MainWindow(), QApplication::activeWindow());
}

}  // namespace
