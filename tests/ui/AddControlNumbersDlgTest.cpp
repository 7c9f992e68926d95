// The Add/Remove control numbers dialog on a real validation database, driven through its own
// controls: how it opens, the moves and the button states, the "Cannot proceed." rule, and
// the states written on OK (and nothing on Cancel).
#include <QTest>
#include <QTreeWidget>
#include <functional>

#include "DialogFixture.h"
#include "platform/ui/DialogDriver.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"
#include "ui/CAddControlNumbersDlg.h"

using namespace kxv::ui;

namespace {

// Control ids that FindControl looks up in the dialog. Click(shown, 1) and Click(shown, 2) below
// end the dialog as Accepted and Rejected.
constexpr unsigned kAvailable = 1116;
constexpr unsigned kSelected = 1069;
constexpr unsigned kAdd = 1008;
constexpr unsigned kRemove = 1012;
constexpr unsigned kAddAll = 1015;
constexpr unsigned kRemoveAll = 1021;

using Rows = std::vector<CString>;

// An account to add: its name, full name and role.
kxv::accounts::Account NewAccount(const std::string& user, const std::string& fullName,
                                  const std::string& role) {
    kxv::accounts::Account account;
    account.user = user;
    account.fullName = fullName;
    account.role = role;
    return account;
}

QTreeWidget& List(QWidget& dialog, unsigned id) {
    // dynamic_cast to a reference throws std::bad_cast when the control is not a QTreeWidget.
    return dynamic_cast<QTreeWidget&>(FindControl(dialog, id));
}

// The first-column text of the top-level rows, in the order the list shows them.
Rows RowsOf(QWidget& dialog, unsigned id) {
    QTreeWidget& list = List(dialog, id);
    Rows rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        rows.emplace_back(list.topLevelItem(row)->text(0).toStdString());
    }
    return rows;
}

QPoint Centre(QTreeWidget& list, const char* text) {
    // Throws when no row matches exactly, so a test fails at once instead of clicking an empty
    // spot.
    const QList<QTreeWidgetItem*> found = list.findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) {
        throw std::invalid_argument(std::string("no row ") + text);
    }
    return list.visualItemRect(found.front()).center();
}

// The operator's mouse: a click that adds to the selection, and a double click.
void CtrlClick(QWidget& dialog, unsigned id, const char* text) {
    QTreeWidget& list = List(dialog, id);
    // The Control modifier adds the row to the list's selection instead of replacing it.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, Centre(list, text));
}
void DoubleClick(QWidget& dialog, unsigned id, const char* text) {
    QTreeWidget& list = List(dialog, id);
    const QPoint at = Centre(list, text);
    // As a mouse reports it: a click, then the second press as a double click.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Which of Add>>, <<Remove, Add All>>, <<Remove All are enabled.
std::vector<bool> ButtonStates(QWidget& dialog) {
    std::vector<bool> states;
    for (unsigned id : {kAdd, kRemove, kAddAll, kRemoveAll}) {
        // Kept in the order Add, Remove, Add All, Remove All, which is the order the tests'
        // expected vectors use.
        states.push_back(FindControl(dialog, id).isEnabled());
    }
    return states;
}

class AddControlNumbersDlgTest : public DialogTest {
protected:
    // Newest first: the default control number (active), K-400, K-300 (active), K-200, K-100;
    // a kit of the oldest specification is never offered.
    void SetUp() override {
        DialogTest::SetUp();
        // The addedDay values 1 to 5 set the newest-first order. The default control number is
        // newer than all of them, so it comes first.
        AddControl("K-100", "RevD", InDays(90), false, 1);
        AddControl("K-200", "RevE", InDays(90), false, 2);
        AddControl("K-300", "RevE", InDays(90), true, 3);
        AddControl("K-400", "RevC", InDays(90), false, 4);
        AddControl("OLD-30", "Spec 3.0", CKaxUtility::GetDefaultDateTime(), false, 5);
        // A snapshot of the states before any dialog runs. Tests that cancel or are refused
        // compare against it.
        initial = States();
    }

    // Runs the dialog with the script; its result.
    int Run(const std::function<void(QDialog&)>& script) {
        CAddControlNumbersDlg dialog(m_manager.get());
        // The script is queued before DoModal, so the host runs it once the dialog is shown.
        host.QueueScript(script);
        return dialog.DoModal();
    }

    std::vector<std::pair<CString, int>> initial;
};

TEST_F(AddControlNumbersDlgTest, OpensWithInactiveLeftAndActiveRightInTheStoresOrder) {
    Run([&](QDialog& shown) {
        EXPECT_EQ(shown.windowTitle().toStdString(), "Add/Remove Control Numbers");
        // Available holds only the inactive kits, newest first. OLD-30 is inactive but never
        // offered.
        EXPECT_EQ(RowsOf(shown, kAvailable), (Rows{"K-400", "K-200", "K-100"}));
        EXPECT_EQ(RowsOf(shown, kSelected), (Rows{kDefaultControlNumber, "K-300"}));
        for (unsigned id : {kAvailable, kSelected}) {
            EXPECT_EQ(List(shown, id).headerItem()->text(0).toStdString(), "Control Number");
        }
        // Add and Remove stay off until a row is picked. The All buttons are on because both lists
        // have rows.
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{false, false, true, true}));
        ExpectReadableLayout(shown);
    });
}

TEST_F(AddControlNumbersDlgTest, ButtonsFollowTheSelectionAndAPickClearsTheOtherList) {
    Run([&](QDialog& shown) {
        SelectItem(shown, kAvailable, "K-200");
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{true, false, true, true}));
        // Picking in Selected clears the selection in Available, so only Remove is on.
        SelectItem(shown, kSelected, "K-300");
        EXPECT_TRUE(List(shown, kAvailable).selectedItems().isEmpty());
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{false, true, true, true}));
        CtrlClick(shown, kAvailable, "K-100");
        EXPECT_TRUE(List(shown, kSelected).selectedItems().isEmpty());
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{true, false, true, true}));
        Click(shown, kAddAll);
        // After Add All, Available is empty, so Add All goes off. Add and Remove go off too
        // because nothing is picked.
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{false, false, false, true}));
        Click(shown, kRemoveAll);
        EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{false, false, true, false}));
    });
}

TEST_F(AddControlNumbersDlgTest, MovesAppendTheSelectedRowsInListOrder) {
    Run([&](QDialog& shown) {
        // Picked bottom first: the list's order decides, not the order of the clicks.
        CtrlClick(shown, kAvailable, "K-100");
        CtrlClick(shown, kAvailable, "K-400");
        Click(shown, kAdd);
        EXPECT_EQ(RowsOf(shown, kAvailable), Rows{"K-200"});
        // The moved rows go to the end of Selected in Available's order, K-400 before K-100.
        EXPECT_EQ(RowsOf(shown, kSelected),
                  (Rows{kDefaultControlNumber, "K-300", "K-400", "K-100"}));
        EXPECT_FALSE(FindControl(shown, kAdd).isEnabled());

        // A double click moves that one row to the other list, with no button pressed.
        DoubleClick(shown, kSelected, "K-300");
        EXPECT_EQ(RowsOf(shown, kAvailable), (Rows{"K-200", "K-300"}));
        SelectItem(shown, kSelected, kDefaultControlNumber);
        Click(shown, kRemove);
        DoubleClick(shown, kAvailable, "K-200");
        // Each move appends: the default control number lands after K-300 in Available.
        EXPECT_EQ(RowsOf(shown, kAvailable), (Rows{"K-300", kDefaultControlNumber}));
        EXPECT_EQ(RowsOf(shown, kSelected), (Rows{"K-400", "K-100", "K-200"}));

        Click(shown, kAddAll);
        EXPECT_EQ(RowsOf(shown, kAvailable), Rows{});
        EXPECT_EQ(RowsOf(shown, kSelected),
                  (Rows{"K-400", "K-100", "K-200", "K-300", kDefaultControlNumber}));
        Click(shown, kRemoveAll);
        EXPECT_EQ(RowsOf(shown, kAvailable),
                  (Rows{"K-400", "K-100", "K-200", "K-300", kDefaultControlNumber}));
        EXPECT_EQ(RowsOf(shown, kSelected), Rows{});
    });
}

TEST_F(AddControlNumbersDlgTest, OkWritesTheListsStatesAndCancelWritesNothing) {
    // Moves the default control number out and K-100 in. Only K-300 and K-100 then stay active.
    const auto rearrange = [](QDialog& shown) {
        SelectItem(shown, kSelected, kDefaultControlNumber);
        Click(shown, kRemove);
        DoubleClick(shown, kAvailable, "K-100");
    };
    EXPECT_EQ(Run([&](QDialog& shown) {
                  rearrange(shown);
                  Click(shown, 2);
              }),
              QDialog::Rejected);
    // Cancel writes nothing, so the database still holds the states from SetUp.
    EXPECT_EQ(States(), initial);

    EXPECT_EQ(Run([&](QDialog& shown) {
                  rearrange(shown);
                  Click(shown, 1);
              }),
              QDialog::Accepted);
    // OK writes 1 for every row in Selected and 0 for every row in Available. States lists them
    // newest first.
    EXPECT_EQ(
        States(),
        (std::vector<std::pair<CString, int>>{
            {kDefaultControlNumber, 0}, {"K-400", 0}, {"K-300", 1}, {"K-200", 0}, {"K-100", 1}}));
    // OLD-30 is not among the rows States returns, so its state is read on its own: it stays
    // inactive.
    CKXControlNumberData old;
    ASSERT_TRUE(m_manager->GetControlNumberData("OLD-30", old));
    EXPECT_EQ(old.GetState(), CKXControlNumberData::eStateInactive);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(AddControlNumbersDlgTest, EverythingAvailableCannotProceed) {
    bool stayedOpen = false;
    // The answer for the one message box this test expects.
    host.QueueAnswer(Answer::Ok);
    EXPECT_EQ(Run([&](QDialog& shown) {
                  Click(shown, kRemoveAll);
                  // OK with nothing selected shows the message and leaves the dialog open. The
                  // check just after confirms that nothing was written yet.
                  Click(shown, 1);
                  stayedOpen = shown.isVisible();
                  EXPECT_EQ(States(), initial);
                  SelectItem(shown, kAvailable, "K-200");
                  Click(shown, kAdd);
                  // With K-200 selected, the second OK closes the dialog as Accepted.
                  Click(shown, 1);
              }),
              QDialog::Accepted);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(host.Messages().size(), 1u);
    const MessageBoxSpec& shown = host.Messages()[0].spec;
    EXPECT_EQ(shown.text, "Cannot proceed.\n\nAt least one control number must be selected.");
    EXPECT_EQ(shown.buttons, Buttons::Ok);
    EXPECT_EQ(shown.icon, Icon::None);
    // Only K-200 ends active. The default control number and K-300 were moved out by Remove All.
    for (const auto& [number, state] : States()) {
        EXPECT_EQ(state, number == "K-200" ? 1 : 0) << number;
    }
}

TEST_F(AddControlNumbersDlgTest, NoControlNumbersAtAllClosesWithoutAMessage) {
    // The second connection empties the kit table. Both lists are then empty, so all four buttons
    // are off.
    Execute("Delete * from NewControlKitTbl");
    EXPECT_EQ(Run([&](QDialog& shown) {
                  EXPECT_EQ(RowsOf(shown, kAvailable), Rows{});
                  EXPECT_EQ(RowsOf(shown, kSelected), Rows{});
                  EXPECT_EQ(ButtonStates(shown), (std::vector<bool>{false, false, false, false}));
                  Click(shown, 1);
              }),
              QDialog::Accepted);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_TRUE(States().empty());
}

// Control numbers that differ only in letter case are different kits: leaving "ab-7" where it
// is must not activate it because "AB-7" is selected.
TEST_F(AddControlNumbersDlgTest, StatesFollowTheExactControlNumber) {
    // Two kits whose control numbers differ only in letter case, with opposite states.
    AddControl("AB-7", "RevE", InDays(90), true, 6);
    AddControl("ab-7", "RevE", InDays(90), false, 7);
    // OK with no moves keeps each list as it opened.
    Run([&](QDialog& shown) { Click(shown, 1); });
    CKXControlNumberData upper;
    CKXControlNumberData lower;
    ASSERT_TRUE(m_manager->GetControlNumberData("AB-7", upper));
    ASSERT_TRUE(m_manager->GetControlNumberData("ab-7", lower));
    EXPECT_EQ(upper.GetState(), CKXControlNumberData::eStateActive);
    EXPECT_EQ(lower.GetState(), CKXControlNumberData::eStateInactive);
}

}  // namespace

// In CFR mode an operator's session may look at the control numbers but not change them: OK
// shows the refusal the command gives and writes no state and no entry.
TEST_F(AddControlNumbersDlgTest, AnOperatorInCfrModeIsRefused) {
    using namespace kxv::accounts;
    CKXDatabase& database = m_manager->GetDatabase();
    // The first account is added under an empty Actor. Ann then signs in, adds the operator and
    // turns CFR mode on.
    AddAccount(database, Actor(), NewAccount("ann", "Ann Admin", kAdministrator), "ann-secret-1");
    const Actor ann = SignIn(database, "ann", "ann-secret-1");
    AddAccount(database, ann, NewAccount("olga", "Olga Operator", kOperator), "olga-secret-1");
    SetCfr(database, ann, true);
    // The host's session of the operator who signed in.
    m_manager->SetActor(SignIn(database, "olga", "olga-secret-1"));
    // The audit entry count before the dialog, to show that the refusal adds none.
    const size_t entries = kxv::audit::ReadEntries(database).size();

    host.QueueAnswer(Answer::Ok);
    bool stayedOpen = false;
    EXPECT_EQ(Run([&](QDialog& shown) {
                  SelectItem(shown, kSelected, "K-300");
                  Click(shown, kRemove);
                  // OK is refused with a message and the dialog stays open. Close then ends it as
                  // Rejected.
                  Click(shown, 1);
                  stayedOpen = shown.isVisible();
                  Click(shown, 2);
              }),
              QDialog::Rejected);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].spec.text, "olga is not an administrator");
    EXPECT_EQ(States(), initial);
    EXPECT_EQ(kxv::audit::ReadEntries(database).size(), entries);
}
