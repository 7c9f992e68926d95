// The selection dialog on the desktop host, driven with the mouse, on a validation database
// whose control number table is dropped by a second connection while the dialog is up: the
// database error behind a button ends the dialogs, reaches the operator in a plain message box,
// and selects no run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "manager/CKXVManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"
#include "platform/utility/CKaxonInterface.h"

namespace fs = std::filesystem;

namespace {

// Calls act with the modal window once it is the one named (a message box: "QMessageBox").
void WhenModal(std::string name, std::function<void(QWidget&)> act, int triesLeft = 300) {
    // Each attempt waits 10 ms on the event loop, so the check only runs while some loop, such as
    // a dialog's modal loop, is processing events. With 300 tries, it gives up after at least
    // three seconds.
    QTimer::singleShot(10, [name = std::move(name), act = std::move(act), triesLeft]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        // Dialogs are matched by their object name. A message box is also matched by its type,
        // whatever its object name is.
        if (modal != nullptr && (modal->objectName().toStdString() == name ||
                                 (name == "QMessageBox" && qobject_cast<QMessageBox*>(modal)))) {
            act(*modal);
        } else if (triesLeft > 0) {
            // Each retry is a new single-shot timer that takes over the name and action by move,
            // so nothing is scheduled again once act has run.
            WhenModal(std::move(name), std::move(act), triesLeft - 1);
        } else {
            // This marks the test failed but lets the callback return normally, so the running
            // modal loop is not disturbed and SelectValidation can still come back.
            ADD_FAILURE() << name << " was never shown";
        }
    });
}

// Sends a real left-button press and release to the control found by its id, through Qt's event
// delivery as an operator's click would arrive.
void ClickWithMouse(QWidget& dialog, const char* id) {
    QTest::mouseClick(&kxv::ui::FindControl(dialog, id), Qt::LeftButton);
}

class DesktopSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps test processes that run at the same time on
        // separate database files.
        m_dir = fs::temp_directory_path() / ("kxv-desktop-" + std::to_string(getpid()));
        m_path = (m_dir / "KXValidationData.mdb").c_str();
    }
    void TearDown() override {
        // The manager is released before the directory is removed, so it no longer holds the
        // database file.
        m_manager.reset();
        fs::remove_all(m_dir);
    }

    // A new database with one active control number, and a manager on it.
    void Fresh() {
        // The previous case's manager goes first, then its files, so every case of the loop starts
        // on a new database.
        m_manager.reset();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        {
            // The inner scope destroys this data manager before CKXVManager opens the same file.
            CKXVDataManager data(m_path, false, true);
            data.AddControlData(CKXControlNumberData(
                "CN-1", "RevE", COleDateTime(2099, 1, 1, 0, 0, 0),
                COleDateTime(2026, 1, 1, 0, 0, 0), CKXControlNumberData::eStateActive));
        }
        m_manager = std::make_unique<CKXVManager>(m_path);
    }

    // Uses a second connection of its own, separate from the manager's. Once the table is gone,
    // the next query the manager runs for a button fails.
    void DropControlNumbers() {
        CKXDatabase database;
        database.Open(m_path, "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        database.ExecuteSqlCommand("drop table NewControlKitTbl");
    }

    fs::path m_dir;
    CString m_path;
    std::unique_ptr<CKXVManager> m_manager;
    kxv::ui::QtHost m_host;
    // Declared after m_host, so it is built after the host it refers to and destroyed before it.
    kxv::ui::ScopedHost m_installed{m_host};
};

TEST_F(DesktopSelectionTest, DatabaseErrorBehindAButtonEndsTheDialogsInAPlainMessageBox) {
    struct Case {
        const char* what;
        std::function<void(QWidget& selection)> act;
    };
    const Case cases[] = {
        {"Add/Remove",
         [this](QWidget& selection) {
             // The table is dropped while the selection dialog is up, so the failure comes from
             // the click on control "104" itself.
             DropControlNumbers();
             ClickWithMouse(selection, "104");
         }},
        {"OK of the control numbers dialog",
         [this](QWidget& selection) {
             // This is armed before the click, because the click opens a modal dialog whose loop
             // blocks until that dialog closes. The drop and the click on "1" then happen inside
             // that nested dialog.
             WhenModal("CAddControlNumbersDlg", [this](QWidget& controls) {
                 DropControlNumbers();
                 ClickWithMouse(controls, "1");
             });
             ClickWithMouse(selection, "104");
         }},
        {"OK",
         [this](QWidget& selection) {
             DropControlNumbers();
             ClickWithMouse(selection, "1");
         }},
    };
    // SCOPED_TRACE tags every failure with the case's name, and Fresh gives each case its own
    // database.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        bool dialogShown = false;
        QString shownText;
        // These start at values the checks reject (Critical, no buttons, empty text), so a message
        // box that never appears cannot pass.
        QMessageBox::Icon shownIcon = QMessageBox::Critical;
        QMessageBox::StandardButtons shownButtons;
        // Both polls are armed before SelectValidation, which blocks in the selection dialog's
        // modal loop. The polls then fire from inside that loop and later from the message box's
        // loop.
        WhenModal("CValidationDlg", [&](QWidget& selection) {
            dialogShown = true;
            kxv::ui::SetText(selection, "53", "Operator");
            c.act(selection);
        });
        WhenModal("QMessageBox", [&](QWidget& widget) {
            auto& box = static_cast<QMessageBox&>(widget);
            shownText = box.text();
            shownIcon = box.icon();
            shownButtons = box.standardButtons();
            // Pressing OK ends the message box's loop so SelectValidation can return.
            box.button(QMessageBox::Ok)->click();
        });
        const CKXValidationInputInfo info("host user", "Unrestricted", false, "SN-1", "4.0",
                                          CKXValidationInputInfo::eLowRP1Target, nullptr);
        EXPECT_FALSE(m_manager->SelectValidation(nullptr, info));
        EXPECT_TRUE(dialogShown);
        EXPECT_NE(shownText.indexOf("NewControlKitTbl"), -1) << shownText.toStdString();
        EXPECT_EQ(shownIcon, QMessageBox::NoIcon);
        EXPECT_EQ(shownButtons, QMessageBox::Ok);
        // No modal widget is left at all: the error closed the selection dialog and any nested
        // dialog, not just the message box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Nothing was selected, so there is no run to start.
        EXPECT_FALSE(m_manager->ValidationStarted(COleDateTime(2026, 3, 1, 9, 0, 0), true));
    }
}

}  // namespace
