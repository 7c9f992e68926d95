// A control kit database in a scratch folder of its own per test, made as `kxv kit init` makes
// it, with the manager opened on it and raw access for what the manager does not show.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "kitutility/CValidationKitUtilityMgr.h"
#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXDatabase.h"

namespace kxv::test {

constexpr const char* kAddPassword = "draft-Key_1";
constexpr const char* kFinalizePassword = "final-Key_2";

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("kxv-kit-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "KaxonValidationData.mdb").string();
        kxv::kit::CreateControlKitDatabase(m_path.c_str(), kAddPassword, kFinalizePassword);
        m_mgr = std::make_unique<CValidationKitUtilityMgr>(m_path.c_str(), false);
    }
    void TearDown() override {
        m_mgr.reset();
        std::filesystem::remove_all(m_dir);
    }

    // A statement on the file beside the manager, as another program would run it.
    void Raw(const CString& sql, const KXSqlParameters& parameters = {}) const {
        CKXDatabase database;
        database.Open(m_path.c_str(), "", kxv::kit::GetControlKitDatabasePassword(), false);
        database.ExecuteSqlCommand(sql, parameters);
    }

    static CVKUControlNumberData Draft(const char* number, const char* spec = "RevE",
                                       double date = 45000.5) {
        return CVKUControlNumberData(number, spec, "Ann Author", "Bo Approver", "first lot",
                                     COleDateTime(2031, 6, 30, 0, 0, 0), COleDateTime(date),
                                     CVKUControlNumberData::eDraft);
    }

    std::filesystem::path m_dir;
    std::string m_path;
    std::unique_ptr<CValidationKitUtilityMgr> m_mgr;
};

}  // namespace kxv::test
