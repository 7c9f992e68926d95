// The validation selection dialog on a real validation database, driven through its own
// controls: what it shows from the host's info and the database, the preselected control
// number, the OK checks in their order, the choices it keeps for the manager, and the dialogs
// it opens.
#include <QComboBox>
#include <QTabWidget>
#include <functional>
#include <stdexcept>

#include "DialogFixture.h"
#include "input/CKXValidationInputInfo.h"
#include "platform/ui/DialogDriver.h"
#include "ui/CValidationDlg.h"

using namespace kxv::ui;

namespace {

// Identifiers that FindControl resolves to the dialog's widgets; other tests pass bare identifiers
// directly.
constexpr unsigned kUserName = 53;
constexpr unsigned kControlNumber = 55;
constexpr unsigned kAddRemove = 104;
constexpr unsigned kExpiration = 1107;
constexpr unsigned kCal2 = 1113;
constexpr unsigned kHighTarget = 1180;
constexpr unsigned kShowSpecs = 58;
constexpr unsigned kOk = 1;

// Expected message texts, compared verbatim with what the host recorded.
const char* const kEnterUserName = "Please enter user name";
const char* const kSelectControlNumber =
    "A control number should be selected for validation from the above box.\nControl numbers "
    "can be added to the above box by activating Control numbers through "
    "\"Activate/Deactivate...\" button option.";
const char* const kExpired =
    "Expiration date for the selected control number is either expired or not valid.\n\nDo you "
    "still want to continue with validation?";

// A null cal2 means no second calibration date, which the dialog shows as "Not Found".
CKXValidationInputInfo Info(
    const char* user, bool cfr = false, const char* serial = "SN-1",
    const COleDateTime* cal2 = nullptr,
    CKXValidationInputInfo::enumRP1TargetType target = CKXValidationInputInfo::eLowRP1Target) {
    return CKXValidationInputInfo(user, "Operator", cfr, serial, "4.0.1", target, cal2);
}

std::vector<CString> Items(QWidget& dialog) {
    // The reference dynamic_cast throws std::bad_cast if the control is not a combo box.
    auto& combo = dynamic_cast<QComboBox&>(FindControl(dialog, kControlNumber));
    std::vector<CString> items;
    // Entries come back in display order, so comparisons also check the order they are offered in.
    for (int i = 0; i < combo.count(); ++i) {
        items.emplace_back(combo.itemText(i).toStdString());
    }
    return items;
}

// True only when the widget with keyboard focus is the very control found by this identifier.
bool HasFocus(QDialog& dialog, unsigned id) {
    return dialog.focusWidget() == &FindControl(dialog, id);
}

class ValidationDlgTest : public DialogTest {
protected:
    // Offered newest first: the default control number (expired in 2008), K-200 (no
    // expiration date), K-100 (expires 2031-05-06). K-300 is inactive, OLD-30 is of the
    // oldest specification and never offered.
    void SetUp() override {
        // The base set-up runs first, since the controls added below rely on what it prepares.
        DialogTest::SetUp();
        AddControl("K-100", "RevE", COleDateTime(2031, 5, 6, 0, 0, 0), true, 1);
        AddControl("K-200", "RevD", CKaxUtility::GetDefaultDateTime(), true, 2);
        AddControl("K-300", "RevE", COleDateTime(2031, 5, 6, 0, 0, 0), false, 3);
        AddControl("OLD-30", "Spec 3.0", CKaxUtility::GetDefaultDateTime(), true, 4);
    }

    // The script is queued before DoModal because DoModal does not return until the dialog closes,
    // so the script is what drives it.
    int Run(CValidationDlg& dialog, const std::function<void(QDialog&)>& script) {
        host.QueueScript(script);
        return dialog.DoModal();
    }
};

TEST_F(ValidationDlgTest, ShowsTheHostsInfoAndStartsWithAllAndTheLowTarget) {
    const COleDateTime cal2(2025, 1, 14, 16, 42, 5);
    const struct {
        bool cfr;
        const COleDateTime* cal2;
        const char* cal2Text;
    } cases[] = {{false, &cal2, "2025-01-14 16:42:05"}, {true, nullptr, "Not Found"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfr ? "CFR" : "no CFR");
        // The host's last target was high; the box does not follow it.
        const CKXValidationInputInfo info =
            Info("jmorgan", c.cfr, "SN-1", c.cal2, CKXValidationInputInfo::eHighRP1Target);
        CValidationDlg dialog(m_manager.get(), &info);
        Run(dialog, [&](QDialog& shown) {
            EXPECT_EQ(shown.windowTitle().toStdString(), "Validation");
            EXPECT_EQ(GetText(shown, kUserName), "jmorgan");
            EXPECT_EQ(GetText(shown, kCal2), c.cal2Text);
            EXPECT_TRUE(IsChecked(shown, 67));
            EXPECT_FALSE(IsChecked(shown, kHighTarget));
            // K-300 (inactive) and OLD-30 (oldest specification) are absent, and the order is the
            // one the fixture describes.
            EXPECT_EQ(Items(shown),
                      (std::vector<CString>{kDefaultControlNumber, "K-200", "K-100"}));
            // With CFR the user-name field refuses edits, so SetText throws; without it the new
            // text sticks.
            if (c.cfr) {
                EXPECT_THROW(SetText(shown, kUserName, "someone else"), std::logic_error);
            } else {
                SetText(shown, kUserName, "someone else");
                EXPECT_EQ(GetText(shown, kUserName), "someone else");
            }
            ExpectReadableLayout(shown);
        });
    }
}

TEST_F(ValidationDlgTest, PreselectsTheLastControlNumberUsedOnThisInstrument) {
    // Runs on several instruments and days; for each serial only its newest run decides the
    // preselection.
    AddRun(COleDateTime(2025, 2, 1, 10, 0, 0), "K-100", "SN-A");
    AddRun(COleDateTime(2025, 2, 2, 10, 0, 0), "K-100", "SN-B");
    AddRun(COleDateTime(2025, 2, 3, 10, 0, 0), "K-200", "SN-B");
    AddRun(COleDateTime(2025, 2, 4, 10, 0, 0), "K-100", "SN-C");
    AddRun(COleDateTime(2025, 2, 5, 10, 0, 0), "K-300", "SN-C");
    AddRun(COleDateTime(2025, 2, 6, 10, 0, 0), "OLD-30", "SN-D");
    const struct {
        const char* serial;
        const char* selected;
        const char* expiration;
    } cases[] = {
        {"SN-A", "K-100", "2031-05-06"},
        {"SN-B", "K-200", "NA"},  // its newest run
        // Last used K-300 is no longer active: the first, although K-100 is active.
        {"SN-C", kDefaultControlNumber, "2008-10-15"},
        // Last used OLD-30 is active but not offered: the first.
        {"SN-D", kDefaultControlNumber, "2008-10-15"},
        {"SN-NEW", kDefaultControlNumber, "2008-10-15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        const CKXValidationInputInfo info = Info("ann", false, c.serial);
        CValidationDlg dialog(m_manager.get(), &info);
        Run(dialog, [&](QDialog& shown) {
            EXPECT_EQ(GetText(shown, kControlNumber), c.selected);
            // Each case also checks the expiration field follows the preselected number, with "NA"
            // for an undated one.
            EXPECT_EQ(GetText(shown, kExpiration), c.expiration);
        });
    }
}

TEST_F(ValidationDlgTest, PickingAControlNumberShowsItsExpirationDate) {
    const CKXValidationInputInfo info = Info("ann");
    CValidationDlg dialog(m_manager.get(), &info);
    Run(dialog, [&](QDialog& shown) {
        // Selecting an entry refreshes the expiration field at once, without OK.
        SelectItem(shown, kControlNumber, "K-100");
        EXPECT_EQ(GetText(shown, kExpiration), "2031-05-06");
        SelectItem(shown, kControlNumber, "K-200");
        EXPECT_EQ(GetText(shown, kExpiration), "NA");
    });
}

// Each check stops OK until it is put right, in order: user name, then a control number at
// all (activated here through Add/Remove, which refills the list), then its expiration.
TEST_F(ValidationDlgTest, OkChecksRunInOrderAndLeaveTheDialogOpen) {
    // Deactivating every offered number leaves the list empty, so the control-number check can
    // fire.
    for (const char* number : {kDefaultControlNumber, "K-100", "K-200"}) {
        SetState(number, false);
    }
    // An empty user name makes the first OK stop at the name check.
    const CKXValidationInputInfo info = Info("");
    CValidationDlg dialog(m_manager.get(), &info);
    std::vector<bool> openAfterOk;
    // One answer per message box the failing checks open, queued before the dialog runs because
    // they are asked while it is shown.
    host.QueueAnswer(Answer::Ok);
    host.QueueAnswer(Answer::Ok);
    const int result = Run(dialog, [&](QDialog& shown) {
        EXPECT_EQ(Items(shown), std::vector<CString>{});
        Click(shown, kOk);
        openAfterOk.push_back(shown.isVisible());
        // After the name check fails, focus is on the user-name field, ready for typing.
        EXPECT_TRUE(HasFocus(shown, kUserName));

        SetText(shown, kUserName, "ann");
        Click(shown, kOk);
        openAfterOk.push_back(shown.isVisible());
        // After the control-number check fails, focus moves to the Add/Remove button.
        EXPECT_TRUE(HasFocus(shown, kAddRemove));

        // Queued before the click because the click opens the nested dialog modally and waits for
        // it.
        host.QueueScript([](QDialog& addRemove) {
            SelectItem(addRemove, 1116, "K-100");
            Click(addRemove, 1008);
            Click(addRemove, 1);
        });
        Click(shown, kAddRemove);
        // Activating K-100 refills the list, and its future expiration date lets the third OK
        // accept.
        EXPECT_EQ(Items(shown), std::vector<CString>{"K-100"});
        EXPECT_EQ(GetText(shown, kExpiration), "2031-05-06");
        Click(shown, kOk);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(openAfterOk, (std::vector<bool>{true, true}));
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].spec.text, kEnterUserName);
    EXPECT_EQ(host.Messages()[1].spec.text, kSelectControlNumber);
    for (const auto& message : host.Messages()) {
        EXPECT_EQ(message.spec.buttons, Buttons::Ok);
        EXPECT_EQ(message.spec.icon, Icon::None);
    }
    // Two dialogs were recorded, the add/remove one first.
    ASSERT_EQ(host.Dialogs().size(), 2u);
    EXPECT_EQ(host.Dialogs()[0].className, "CAddControlNumbersDlg");
    EXPECT_EQ(dialog.GetControlNumber(), "K-100");
}

TEST_F(ValidationDlgTest, CfrWithoutAUserNameCannotProceed) {
    // CFR with an empty name: the name cannot be typed in, so OK can never pass the first check.
    const CKXValidationInputInfo info = Info("", true);
    CValidationDlg dialog(m_manager.get(), &info);
    host.QueueAnswer(Answer::Ok);
    const int result = Run(dialog, [&](QDialog& shown) {
        SelectItem(shown, kControlNumber, "K-100");
        Click(shown, kOk);
        EXPECT_TRUE(shown.isVisible());
        EXPECT_THROW(SetText(shown, kUserName, "ann"), std::logic_error);
    });
    // The dialog ends as Rejected after exactly one user-name message.
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].spec.text, kEnterUserName);
}

TEST_F(ValidationDlgTest, ExpiredOrUndatedControlNumberAsksAndYesGoesOn) {
    // Today's date is still accepted while yesterday's counts as expired, which fixes the boundary
    // at the current day.
    AddControl("K-TODAY", "RevE", InDays(0), true, 5);
    AddControl("K-YESTERDAY", "RevE", InDays(-1), true, 6);
    const struct {
        const char* number;
        bool asks;
    } cases[] = {{"K-YESTERDAY", true},
                 {"K-200", true},
                 {kDefaultControlNumber, true},
                 {"K-TODAY", false},
                 {"K-100", false}};
    const CKXValidationInputInfo info = Info("ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const std::size_t before = host.Messages().size();
        CValidationDlg dialog(m_manager.get(), &info);
        // The first OK is answered No, which keeps the dialog open with focus on the control
        // number; the second is answered Yes and accepts.
        if (c.asks) {
            host.QueueAnswer(Answer::No);
            host.QueueAnswer(Answer::Yes);
        }
        const int result = Run(dialog, [&](QDialog& shown) {
            SelectItem(shown, kControlNumber, c.number);
            Click(shown, kOk);
            if (c.asks) {
                EXPECT_TRUE(shown.isVisible());
                EXPECT_TRUE(HasFocus(shown, kControlNumber));
                Click(shown, kOk);
            }
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog.GetControlNumber(), c.number);
        // A number that asks produces exactly two messages, one per OK; one that does not ask
        // produces none.
        ASSERT_EQ(host.Messages().size() - before, c.asks ? 2u : 0u);
        for (std::size_t i = before; i < host.Messages().size(); ++i) {
            const MessageBoxSpec& asked = host.Messages()[i].spec;
            EXPECT_EQ(asked.text, kExpired);
            EXPECT_EQ(asked.buttons, Buttons::YesNo);
            EXPECT_EQ(asked.icon, Icon::Error);
            // No is the default button, so the expiry prompt declines unless Yes is chosen.
            EXPECT_EQ(asked.defaultButton, Answer::No);
        }
    }
}

TEST_F(ValidationDlgTest, KeepsTheChoicesForTheManager) {
    const struct {
        unsigned radio;
        long type;
        bool high;
    } cases[] = {{67, 4, false}, {61, 0, true}, {1023, 3, false}, {63, 1, true}, {65, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radio);
        const CKXValidationInputInfo info = Info("jmorgan");
        CValidationDlg dialog(m_manager.get(), &info);
        long whileShown = -1;
        const int result = Run(dialog, [&](QDialog& shown) {
            SetText(shown, kUserName, "ann");
            SelectItem(shown, kControlNumber, "K-100");
            Check(shown, c.radio, true);
            Check(shown, kHighTarget, c.high);
            // The validation type follows the radio at once, while the high target is stored only
            // when OK is pressed.
            whileShown = dialog.GetValidationType();
            EXPECT_FALSE(dialog.IsHighRP1TargetSelected());  // only OK keeps it
            Click(shown, kOk);
        });
        ASSERT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(whileShown, c.type);
        EXPECT_EQ(dialog.GetValidationType(), c.type);
        EXPECT_EQ(dialog.GetUserName(), "ann");
        EXPECT_EQ(dialog.GetControlNumber(), "K-100");
        EXPECT_EQ(dialog.IsHighRP1TargetSelected(), c.high);
    }
}

// The high target is checked and the dialog then closed without OK, so nothing is stored and no
// message appears.
TEST_F(ValidationDlgTest, CancelKeepsNoTarget) {
    const CKXValidationInputInfo info = Info("ann");
    CValidationDlg dialog(m_manager.get(), &info);
    EXPECT_EQ(Run(dialog,
                  [&](QDialog& shown) {
                      Check(shown, kHighTarget, true);
                      Click(shown, 2);
                  }),
              QDialog::Rejected);
    EXPECT_FALSE(dialog.IsHighRP1TargetSelected());
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ValidationDlgTest, ShowsTheSelectedControlNumbersSpecificationAndAsksForHelp) {
    const CKXValidationInputInfo info = Info("ann");
    CValidationDlg dialog(m_manager.get(), &info);
    std::vector<CString> tabs;
    Run(dialog, [&](QDialog& shown) {
        SelectItem(shown, kControlNumber, "K-100");
        // Queued before the click that opens the specification sheet modally; it records the tab
        // titles and closes the sheet.
        host.QueueScript([&](QDialog& sheet) {
            auto& optics = dynamic_cast<QTabWidget&>(FindControl(sheet, 1125));
            for (int i = 0; i < optics.count(); ++i) {
                tabs.emplace_back(optics.tabText(i).toStdString());
            }
            Click(sheet, 2);
        });
        Click(shown, kShowSpecs);
        Click(shown, 3);
    });
    // The sheet is the first of two recorded dialogs, titled with the selected number, and exactly
    // one help topic is requested.
    ASSERT_EQ(host.Dialogs().size(), 2u);
    EXPECT_EQ(host.Dialogs()[0].className, "CSpecsPropertySheet");
    EXPECT_EQ(host.Dialogs()[0].title, "Specification for Control number K-100");
    EXPECT_EQ(tabs, (std::vector<CString>{"High", "Low"}));
    EXPECT_EQ(host.HelpTopics(), std::vector<unsigned>{209});
}

}  // namespace
