// The validate command's desktop path: the real selection dialog on the Qt host, filled from
// the command's options before the operator sees it; and the errors the host keeps.
#include "app/SelectionHost.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "datamanager/CKXVDataManager.h"
#include "manager/CKXVManager.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/QtHost.h"
#include "platform/ui/ScriptedHost.h"

namespace {

using kxv::app::FillSelection;
using kxv::app::RecordingHost;
using kxv::app::SelectionChoice;

class SelectionHostTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir =
            std::filesystem::temp_directory_path() / ("kxv-selection-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

TEST_F(SelectionHostTest, TheDesktopDialogIsFilledFromTheOptionsBeforeTheOperatorConfirms) {
    const CString path = (m_dir / "validation.mdb").c_str();
    // A control number that has not expired: no question stands before the dialog's OK.
    CKXVDataManager(path, false, true)
        .ChangeControlExpirationDate("9999991", COleDateTime(2099, 12, 31, 0, 0, 0));
    CKXVManager manager(path);
    kxv::ui::QtHost desktop;
    RecordingHost host(desktop);
    host.FillSelectionWith([](QDialog& dialog) {
        FillSelection(dialog, SelectionChoice{"Kim", "9999991", "low", "reporter"});
    });
    const kxv::ui::ScopedHost installed(host);

    // What the operator finds, read once the fill has run; then OK.
    struct Seen {
        CString user;
        bool high = true;
        bool reporter = false;
    } seen;
    std::function<void()> operatorTurn = [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            dialog != nullptr &&
            std::string(dialog->metaObject()->className()) == "CValidationDlg") {
            if (seen.user.IsEmpty()) {
                seen = {kxv::ui::GetText(*dialog, "53"), kxv::ui::IsChecked(*dialog, "1180"),
                        kxv::ui::IsChecked(*dialog, "63")};
                kxv::ui::Click(*dialog, "1");
            }
        }
        if (QApplication::activeModalWidget() != nullptr) {
            QTimer::singleShot(10, operatorTurn);
        }
    };
    // Posted twice over, so it runs after the fill that the dialog's own run posts.
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, operatorTurn); });

    const CKXValidationInputInfo info("someone", "Unrestricted", false, "SN-1", "4.0",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    ASSERT_TRUE(manager.SelectValidation(nullptr, info));
    EXPECT_EQ(seen.user, "Kim");
    EXPECT_FALSE(seen.high);
    EXPECT_TRUE(seen.reporter);
    const CValidationInput* input = manager.GetValidationInput();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetUserName(), "Kim");
    EXPECT_EQ(input->GetControlNumber(), "9999991");
    EXPECT_EQ(manager.GetNextValidationToPerform(), CKXVManager::ePerformReporter);
    EXPECT_FALSE(input->GetInputInfo()->IsPrevRP1TargetHigh());
}

TEST_F(SelectionHostTest, KeepsThePlainErrorsItPassesOn) {
    kxv::ui::ScriptedHost scripted;
    for (int i = 0; i < 3; ++i) {
        scripted.QueueAnswer(kxv::ui::Answer::Ok);
    }
    RecordingHost host(scripted);
    host.MessageBox({"database is locked\nretry", "", kxv::ui::Buttons::Ok, kxv::ui::Icon::None});
    host.MessageBox(
        {"Optics validation completed.", "", kxv::ui::Buttons::Ok, kxv::ui::Icon::Information});
    host.MessageBox({"disk I/O error", "", kxv::ui::Buttons::Ok, kxv::ui::Icon::None});
    EXPECT_EQ(host.TakeErrors(), "database is locked retry; disk I/O error");
    EXPECT_EQ(host.TakeErrors(), "");
    EXPECT_EQ(scripted.Messages().size(), 3u);
}

}  // namespace
