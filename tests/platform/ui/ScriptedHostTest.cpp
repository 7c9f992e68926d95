// The scripted host and the seam's helpers: answers in order, records of what was shown,
// dialogs played through their own handlers, and the failures that keep tests honest.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SampleDialog.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/ScriptedHost.h"

using namespace kxv::ui;

namespace {

// Each test gets a fresh host, installed only for that test's lifetime.
class ScriptedHostTest : public ::testing::Test {
protected:
    ScriptedHost host;
    ScopedHost installed{host};
};

TEST_F(ScriptedHostTest, AnswersInOrderAndRecordsEachBox) {
    // Answers are taken first in, first out: Cancel for the first box, No for the second, Ok for
    // the third.
    host.QueueAnswer(Answer::Cancel);
    host.QueueAnswer(Answer::No);
    host.QueueAnswer(Answer::Ok);

    EXPECT_EQ(ShowMessage("Continue?", Buttons::OkCancel, Icon::Error), Answer::Cancel);
    EXPECT_EQ(ShowMessage(IDS_CONTROL_EXPIRED_CONTINUE, Buttons::YesNo, Icon::Error, Answer::No),
              Answer::No);
    // With no buttons or icon given, the box is recorded with Icon::None and answered with Ok.
    EXPECT_EQ(ShowMessage("Line one\nLine two"), Answer::Ok);

    ASSERT_EQ(host.Messages().size(), 3u);
    const MessageBoxSpec& first = host.Messages()[0].spec;
    EXPECT_EQ(first.text, "Continue?");
    EXPECT_EQ(first.buttons, Buttons::OkCancel);
    EXPECT_EQ(first.icon, Icon::Error);
    const MessageBoxSpec& second = host.Messages()[1].spec;
    EXPECT_EQ(second.text,
              "Expiration date for the selected control number is either expired or not "
              "valid.\n\nDo you still want to continue with validation?");
    EXPECT_EQ(second.buttons, Buttons::YesNo);
    EXPECT_EQ(second.defaultButton, Answer::No);
    EXPECT_EQ(host.Messages()[1].answer, Answer::No);
    EXPECT_EQ(host.Messages()[2].spec.text, "Line one\nLine two");
    EXPECT_EQ(host.Messages()[2].spec.icon, Icon::None);
    // Zero pending answers proves every queued answer was taken, none skipped.
    EXPECT_EQ(host.PendingAnswers(), 0u);
}

TEST_F(ScriptedHostTest, ModuleTextsLoadFromTheModuleTableWhileAHostTableIsCurrent) {
    // The host table maps the same id to other text, yet the module's text is recorded, and the
    // host table stays current afterwards.
    const CStringTable hostTable({{IDS_ENTER_USER_NAME, "host text"}});
    const CStringTable* before = SetCurrentStringTable(&hostTable);
    host.QueueAnswer(Answer::Ok);
    ShowMessage(IDS_ENTER_USER_NAME);
    EXPECT_EQ(GetCurrentStringTable(), &hostTable);
    SetCurrentStringTable(before);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].spec.text, "Please enter user name");
}

// With no queued answer, the error names the box text. An answer the box's buttons cannot give
// (Yes to an OK-only box) also throws. Neither failed box is recorded.
TEST_F(ScriptedHostTest, UnansweredOrWronglyAnsweredBoxIsAClearFailure) {
    try {
        ShowMessage("Nobody answers this");
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("Nobody answers this"), std::string::npos);
    }
    host.QueueAnswer(Answer::Yes);
    EXPECT_THROW(ShowMessage("OK only", Buttons::Ok), std::logic_error);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ScriptedHostTest, ScriptDrivesTheDialogThroughItsOwnHandlers) {
    SampleDialog dialog;
    host.QueueAnswer(Answer::Ok);  // for "Please enter user name"
    // The script runs while DoModal shows the dialog. It reaches controls by numeric id and by the
    // string "1".
    host.QueueScript([](QDialog& shown) {
        EXPECT_TRUE(shown.isVisible());
        // The empty name makes OnOK show its message, which takes the queued Ok answer; the dialog
        // stays open.
        Click(shown, 1);  // empty user name: the handler refuses
        EXPECT_TRUE(shown.isVisible());
        SetText(shown, 53, "operator");
        Check(shown, 1180, true);
        SelectItem(shown, 55, "CN-200");
        Click(shown, "1");
    });

    EXPECT_EQ(DoModal(dialog), QDialog::Accepted);

    // Two clicks: the refused one and the one that accepted.
    EXPECT_EQ(dialog.okClicks, 2);
    EXPECT_EQ(dialog.userName, "operator");
    EXPECT_EQ(dialog.controlNumber, "CN-200");
    EXPECT_TRUE(dialog.highTarget);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].spec.text, "Please enter user name");
    ASSERT_EQ(host.Dialogs().size(), 1u);
    EXPECT_EQ(host.Dialogs()[0].objectName, "221");
    EXPECT_EQ(host.Dialogs()[0].title, "Validation");
    EXPECT_EQ(host.Dialogs()[0].result, QDialog::Accepted);
}

// A script that returns without closing the dialog gets it rejected and hidden, and the result is
// recorded as Rejected.
TEST_F(ScriptedHostTest, ScriptThatLeavesTheDialogOpenEndsRejected) {
    SampleDialog dialog;
    host.QueueScript([](QDialog& shown) { SetText(shown, 53, "left open"); });
    EXPECT_EQ(DoModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(host.Dialogs().size(), 1u);
    EXPECT_EQ(host.Dialogs()[0].result, QDialog::Rejected);
}

// The driver's std::invalid_argument passes out of DoModal to the test after the dialog is closed.
TEST_F(ScriptedHostTest, ScriptFailureClosesTheDialogAndReachesTheTest) {
    SampleDialog dialog;
    host.QueueScript([](QDialog& shown) { Click(shown, 9999); });
    EXPECT_THROW(DoModal(dialog), std::invalid_argument);
    EXPECT_FALSE(dialog.isVisible());

    // No script is queued for a second run, so DoModal refuses to show the dialog.
    EXPECT_THROW(DoModal(dialog), std::logic_error);  // no script left
}

TEST_F(ScriptedHostTest, RecordsHelpAndBalancesTheWaitCursor) {
    RequestHelp(209);
    EXPECT_EQ(host.HelpTopics(), std::vector<unsigned>{209});
    {
        WaitCursor outer;
        WaitCursor inner;
        // Nested WaitCursors stack to depth 2 and unwind to 0. An extra EndWaitCursor at depth 0
        // throws.
        EXPECT_EQ(host.WaitCursorDepth(), 2);
    }
    EXPECT_EQ(host.WaitCursorDepth(), 0);
    EXPECT_THROW(host.EndWaitCursor(), std::logic_error);
}

TEST(UiHostTest, NothingIsShownWithoutAHost) {
    // Without an installed host, both ShowMessage and CurrentHost throw std::logic_error, which
    // includes after a ScopedHost ends.
    EXPECT_THROW(ShowMessage("no host"), std::logic_error);
    ScriptedHost host;
    {
        ScopedHost installed(host);
        EXPECT_EQ(&CurrentHost(), &host);
    }
    EXPECT_THROW(CurrentHost(), std::logic_error);
}

TEST(UiHostTest, DefaultButtonFallsBackToTheFirstButtonOfTheBox) {
    struct Case {
        Buttons buttons;
        Answer asked;
        Answer effective;
    };
    // A requested default is kept when the box has that button; otherwise the box's first button
    // is used: Yes for YesNo, Ok for OkCancel and Ok.
    const Case cases[] = {
        {Buttons::YesNo, Answer::No, Answer::No},
        {Buttons::YesNo, Answer::Ok, Answer::Yes},
        {Buttons::OkCancel, Answer::Cancel, Answer::Cancel},
        {Buttons::OkCancel, Answer::No, Answer::Ok},
        {Buttons::Ok, Answer::Cancel, Answer::Ok},
    };
    for (const Case& c : cases) {
        // The spec is built in order: text, an empty second string, buttons, icon, requested
        // default.
        EXPECT_EQ(EffectiveDefault({"text", "", c.buttons, Icon::None, c.asked}), c.effective)
            << static_cast<int>(c.buttons) << " " << static_cast<int>(c.asked);
    }
}

}  // namespace
