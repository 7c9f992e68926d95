// Shared by the dialog tests: a real validation database in a scratch folder, the scripted UI
// host, and the few ways a test sets up control numbers and runs in that database.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/ui/ScriptedHost.h"
#include "platform/utility/CKaxUtility.h"
#include "stores/CValidationResultsHandler.h"

class DialogTest : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "ui-dialog-test-key";
    static constexpr const char* kDefaultControlNumber = "9999991";

    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        setenv("KXV_DB_PASSWORD", kPassword, 1);
        m_path = m_folder.filePath("KXValidationData.mdb").toStdString();
        m_manager = std::make_unique<CKXVDataManager>(m_path, false, true);
    }
    void TearDown() override {
        m_manager.reset();
        unsetenv("KXV_DB_PASSWORD");
    }

    // Adds a control number; addedDay orders the list (newest first), and every one added
    // here is older than the database's default control number.
    void AddControl(const char* number, const char* spec, const COleDateTime& expires, bool active,
                    int addedDay = 1) {
        m_manager->AddControlData(CKXControlNumberData(
            number, spec, expires, COleDateTime(2024, 1, addedDay, 8, 0, 0),
            active ? CKXControlNumberData::eStateActive : CKXControlNumberData::eStateInactive));
    }
    void SetState(const char* number, bool active) {
        CKXControlNumberData data;
        ASSERT_TRUE(m_manager->GetControlNumberData(number, data));
        data.SetState(active ? CKXControlNumberData::eStateActive
                             : CKXControlNumberData::eStateInactive);
        m_manager->ChangeControlNumberStates({data});
    }
    // Control number to state, as the database holds them now, newest first.
    std::vector<std::pair<CString, int>> States() const {
        std::vector<CKXControlNumberData> all;
        m_manager->GetAllNewControlNumbersData(all);
        std::vector<std::pair<CString, int>> states;
        for (const CKXControlNumberData& data : all) {
            states.emplace_back(data.GetControlNumber(), data.GetState());
        }
        return states;
    }

    // A second connection to the same file, for what the data manager offers no way to do.
    void Execute(const char* sql) {
        CKXDatabase database;
        database.Open(m_path, "", kPassword, false);
        database.ExecuteSqlCommand(sql);
    }
    void AddRun(const COleDateTime& when, const char* controlNumber, const char* serialNumber) {
        CKXDatabase database;
        database.Open(m_path, "", kPassword, false);
        CValidationResultsHandler results(database, {"NewControlKitTbl", "ControlNumber"});
        const CKXValidationInputInfo info("op", "Operator", false, serialNumber, "4.0",
                                          CKXValidationInputInfo::eLowRP1Target, nullptr);
        ASSERT_TRUE(results.AddValidationResults(CValidationInput(
            4, info, when, controlNumber, "RevE", COleDateTime(2030, 1, 1, 0, 0, 0), true, true)));
    }

    static COleDateTime InDays(int days) {
        return COleDateTime(COleDateTime::GetCurrentTime().m_dt + days);
    }

    QTemporaryDir m_folder;
    CString m_path;
    std::unique_ptr<CKXVDataManager> m_manager;
    kxv::ui::ScriptedHost host;
    kxv::ui::ScopedHost installed{host};
};

// Every label and button shows its whole text, stays inside the dialog, covers no other
// control, and lies wholly inside or wholly outside each group box.
void ExpectReadableLayout(QWidget& dialog);
