// Authority inside the data manager's changes, as every host meets it (a command, a dialog, a
// host driving the manager): in CFR mode an actor who did not sign in, or an operator, is
// refused each change of the records inside the change itself, and nothing is written; the
// entries of a change name its actor and the reason it gave.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "specs/BuiltInSpecs.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"

namespace {

namespace fs = std::filesystem;
using namespace kxv::accounts;

// An account to add: its name, full name and role.
kxv::accounts::Account NewAccount(const std::string& user, const std::string& fullName,
                                  const std::string& role) {
    kxv::accounts::Account account;
    account.user = user;
    account.fullName = fullName;
    account.role = role;
    return account;
}

class DataManagerAuthorityTest : public ::testing::Test {
protected:
    // Each test gets its own folder, named by process id and test name, so concurrent runs of the
    // suite do not share a file.
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kxv-authority-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Both variables are set before the manager is constructed and removed only after it is
        // destroyed in TearDown.
        setenv("KXV_DB_PASSWORD", "authority-key", 1);
        setenv("KXV_TEST_PASSWORD_ITERATIONS", "1000", 1);
        m_path = (m_dir / "KXValidationData.mdb").c_str();
        // The last argument allows set-up, so the missing file is created as a new validation
        // database.
        m_manager = std::make_unique<CKXVDataManager>(m_path, false, true);
        BuildBuiltInSpec("RevE", m_low, m_high);
        CKXDatabase& database = m_manager->GetDatabase();
        // The first administrator is added by the unsigned Actor(), since no account exists yet to
        // sign in.
        AddAccount(database, Actor(), NewAccount("ann", "Ann Admin", kAdministrator),
                   "ann-secret-1");
        const Actor ann = SignIn(database, "ann", "ann-secret-1");
        AddAccount(database, ann, NewAccount("olga", "Olga Operator", kOperator), "olga-temporary");
        // The password ann gave is temporary: olga sets her own before she may validate.
        SetPassword(database, SignIn(database, "olga", "olga-temporary"), "olga", "olga-secret-1");
        // ann becomes the actor before control 4242 is added and before CFR mode is switched on,
        // so all of the set-up precedes the checks the cases exercise.
        m_manager->SetActor(ann);
        m_manager->AddControlData(Control("4242"));
        SetCfr(database, ann, true);
    }
    void TearDown() override {
        m_manager.reset();
        unsetenv("KXV_DB_PASSWORD");
        unsetenv("KXV_TEST_PASSWORD_ITERATIONS");
        fs::remove_all(m_dir);
    }

    static CKXControlNumberData Control(const char* number) {
        return CKXControlNumberData(number, "RevE", COleDateTime(2030, 1, 1, 0, 0, 0),
                                    COleDateTime::GetCurrentTime(),
                                    CKXControlNumberData::eStateActive);
    }
    static CValidationInput Input(const char* user) {
        const CKXValidationInputInfo info(user, kOperator, true, "SN-1", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        return CValidationInput(4, info, COleDateTime(2026, 12, 1, 8, 0, 0), "4242", "RevE",
                                COleDateTime(2030, 1, 1, 0, 0, 0), true, true);
    }

    // The entries and every record a change below could touch.
    std::string Snapshot() const {
        // Counts the audit entries and lists each control's number, state and expiry as a number,
        // so that, for example, a refused expiry change that still wrote would show a different
        // figure for 4242.
        std::string text = std::to_string(kxv::audit::ReadEntries(m_manager->GetDatabase()).size());
        std::vector<CKXControlNumberData> all;
        m_manager->GetAllControlNumbersData(all);
        for (const CKXControlNumberData& data : all) {
            text += " " + data.GetControlNumber().str() + ":" + std::to_string(data.GetState()) +
                    ":" + std::to_string(data.GetExpirationDateTime().m_dt);
        }
        COleDateTime latest;
        // A started run makes FindLatestRun true, and RevZ or copy.mdb appear only if the spec add
        // or the backup went through.
        text += m_manager->FindLatestRun(latest) ? " run" : " no run";
        text += m_manager->IsSpecsExists("RevZ") ? " RevZ" : "";
        return text + (fs::exists(m_dir / "copy.mdb") ? " copy" : "");
    }

    fs::path m_dir;
    CString m_path;
    std::unique_ptr<CKXVDataManager> m_manager;
    std::unique_ptr<CValidationSpecSet> m_low, m_high;
};

TEST_F(DataManagerAuthorityTest, EveryChangeChecksItsActorInCfrMode) {
    CKXDatabase& database = m_manager->GetDatabase();
    // The backup target; its existence is part of Snapshot, so a refused backup must leave no file
    // behind.
    const CString copy = (m_dir / "copy.mdb").c_str();
    struct Case {
        const char* change;
        bool operatorMay;  // an operator who signed in may make it
        std::function<void(CKXVDataManager&)> make;
    };
    const Case cases[] = {
        {"specs add", false,
         [&](CKXVDataManager& m) { m.AddSpecificationData("RevZ", m_low.get(), m_high.get()); }},
        {"control add", false, [](CKXVDataManager& m) { m.AddControlData(Control("4243")); }},
        {"control import", false,
         [](CKXVDataManager& m) { m.ImportControlData(Control("4244"), "/kits/kit.mdb"); }},
        {"control state", false,
         [](CKXVDataManager& m) {
             CKXControlNumberData data = Control("4242");
             data.SetState(CKXControlNumberData::eStateInactive);
             m.ChangeControlNumberStates({data});
         }},
        {"control expiry", false,
         [](CKXVDataManager& m) {
             m.ChangeControlExpirationDate("4242", COleDateTime(2031, 1, 1, 0, 0, 0));
         }},
        {"control rename", false, [](CKXVDataManager& m) { m.UpdateControlData("4242", "4245"); }},
        {"backup", false,
         [&](CKXVDataManager& m) {
             CKXVDataManager::BackupTo(m.GetDatabase(), m.GetActor(), m_path, copy);
         }},
        {"run start", true,
         [](CKXVDataManager& m) {
             m.StartValidationRun(Input("olga"), COleDateTime(2026, 12, 1, 8, 0, 0));
         }},
        {"results add", true,
         [&](CKXVDataManager& m) {
             m.AddFluidicsResults(Input("olga"), CFluidicsValidator(*m_high->GetFluidicsSpecData(),
                                                                    CFluidicsRunInfo()));
         }},
    };
    // olga signs in with the password she set for herself in SetUp, not the temporary one.
    const Actor olga = SignIn(database, "olga", "olga-secret-1");
    // Actor("olga") only names the account, so every case must be refused for it; the signed-in
    // olga may only start a run and add results.
    for (const Actor& actor : {Actor("olga"), olga}) {
        m_manager->SetActor(actor);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.change) +
                         (actor.SignedIn() ? " by the operator" : " by a name"));
            const std::string before = Snapshot();
            if (actor.SignedIn() && c.operatorMay) {
                // An allowed change does alter the records, so the snapshot is not compared; its
                // effects stay in the database for the cases after it.
                EXPECT_NO_THROW(c.make(*m_manager));
                continue;
            }
            // Refused comes from inside the change, and the unchanged snapshot shows that neither
            // a record nor an audit entry was written.
            EXPECT_THROW(c.make(*m_manager), Refused);
            EXPECT_EQ(Snapshot(), before);
        }
    }
    // A run is the signed-in account's own.
    const std::string before = Snapshot();
    // The signed-in olga is still the actor after the loop, and an input naming adam is refused
    // for her.
    EXPECT_THROW(m_manager->StartValidationRun(Input("adam"), COleDateTime(2026, 12, 2, 8, 0, 0)),
                 Refused);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DataManagerAuthorityTest, AnAdministratorsChangeNamesItAndItsReason) {
    CKXDatabase& database = m_manager->GetDatabase();
    // The fourth argument of SignIn is the reason, which then appears in the audit entry of each
    // change this actor makes.
    m_manager->SetActor(SignIn(database, "ann", "ann-secret-1", std::string("lot 7 recalled")));
    m_manager->ChangeControlExpirationDate("4242", COleDateTime(2031, 1, 1, 0, 0, 0));
    // back() is the newest entry, the one written by the expiry change just made.
    const kxv::audit::Entry last = kxv::audit::ReadEntries(database).back();
    EXPECT_EQ(last.action, "control.expire");
    EXPECT_EQ(last.user, "ann");
    EXPECT_EQ(last.reason, std::optional<std::string>("lot 7 recalled"));
}

}  // namespace
