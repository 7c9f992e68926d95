// Changes cut short at every statement: the upgrade of an older validation database on
// opening, renaming a control number with its runs, and adding a specification. Each leaves
// the file as it was before, and the next try does the whole change.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "StoreFixture.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/database/StatementFault.h"
#include "specs/BuiltInSpecs.h"
#include "specs/CValidationSpecSet.h"

namespace {

using kxv::db::ArmStatementFault;
using kxv::db::StatementsSinceArmed;

constexpr char kPassword[] = "interrupted-test-key";

class InterruptedChangesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("KXV_DB_PASSWORD", kPassword, 1);
    }
    void TearDown() override {
        ArmStatementFault(0);
        unsetenv("KXV_DB_PASSWORD");
        StoreTest::TearDown();
    }

    // A copy of original at a new path, the way a file is carried: without its -wal.
    CString CopyOf(const CString& original, const char* name) {
        const CString copy = PathOf(name);
        std::filesystem::remove(copy.str());
        std::filesystem::copy_file(original.str(), copy.str());
        return copy;
    }

    // Every statement in the normal build; under the sanitizers, whose opens cost several
    // times more, every fourth and the last, which still runs each kind of step.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr long kStride = 4;
#else
    static constexpr long kStride = 1;
#endif

    // Runs change on a fresh copy of original once without a fault, then once with a fault at
    // each of its statements (change arms it where the change begins); after each fault,
    // check sees the copy and whether the change failed.
    template <typename Change, typename Check>
    void AtEveryStatement(const CString& original, Change change, Check check) {
        CString path = CopyOf(original, "counted.mdb");
        change(path, 0);
        const long statements = StatementsSinceArmed();
        ASSERT_GT(statements, 3);
        for (long k = 1; k <= statements; ++k) {
            if (k % kStride != 1 % kStride && k != statements) {
                continue;
            }
            SCOPED_TRACE("fault at statement " + std::to_string(k));
            path = CopyOf(original, "faulted.mdb");
            bool failed = false;
            try {
                change(path, k);
            } catch (const _com_error&) {
                failed = true;
            }
            ArmStatementFault(0);
            check(path, failed, k == statements || k % 50 == 0);
        }
    }
};

long CountOf(CKXDatabase& db, const char* sql) {
    long n = -1;
    CKXTblDataSet rows(db);
    rows.BindLongData("n", n);
    rows.Open(sql);
    return n;
}

// An encrypted validation database of the older layout: runs refer to the old control kit
// table, the runs table lacks the later columns, and there is no identity record yet.
CString MakeOlderDatabase(const CString& path) {
    CKXDatabase db;
    db.Open(path, "", "", true);
    WriteOlderLayout(db);
    db.SetDatabasePassword(kPassword, "");
    return path;
}

bool IsUpgraded(const CString& path) {
    CKXDatabase db;
    db.OpenForReading(path, kPassword);
    CKXTblDataSet rows(db);
    rows.Open("select * from ValidationResults where 0");
    return rows.IsColumnExists("RP1PMTType");
}

TEST_F(InterruptedChangesTest, UpgradeCutShortAtAnyStatementLeavesTheOlderLayout) {
    const CString original = MakeOlderDatabase(PathOf("older.mdb"));
    AtEveryStatement(
        original,
        [](const CString& path, long k) {
            ArmStatementFault(k);
            CKXVDataManager manager(path, false, true);
        },
        [](const CString& path, bool failed, bool retry) {
            {
                // A fault in the checks before the upgrade may only make it look older.
                CKXDatabase db;
                db.OpenForReading(path, kPassword);
                CKXTblDataSet rows(db);
                rows.Open("select * from ValidationResults where 0");
                EXPECT_EQ(rows.IsColumnExists("RP1PMTType"), !failed);
                rows.Close();
                EXPECT_EQ(db.IsTableExists("NewControlKitTbl"), !failed);
                EXPECT_EQ(db.IsTableExists("GeneralInfoTbl"), !failed);
                EXPECT_EQ(CountOf(db, "select count(*) as n from ValidationResults"), 2);
            }
            if (!failed || !retry) {
                return;
            }
            // A reader refuses it, and the next writer does the whole upgrade.
            try {
                CKXVDataManager reader(path, CKXVDataManager::ReadOnly{});
                ADD_FAILURE() << "an older layout was read";
            } catch (const _com_error& error) {
                EXPECT_EQ(error.Error(), KXV_E_UPGRADE_NEEDED);
            }
            { CKXVDataManager manager(path, false, true); }
            EXPECT_TRUE(IsUpgraded(path));
            CKXVDataManager reader(path, CKXVDataManager::ReadOnly{});
            EXPECT_TRUE(reader.IsControlNumberExistsInDB("OLD-1"));
        });
}

TEST_F(InterruptedChangesTest, RenameCutShortAtAnyStatementKeepsTheOldNumberWithItsRuns) {
    const CString original = MakeOlderDatabase(PathOf("older.mdb"));
    { CKXVDataManager manager(original, false, true); }
    auto runsOf = [](const CString& path, const char* sql) {
        CKXDatabase db;
        db.OpenForReading(path, kPassword);
        return CountOf(db, sql);
    };
    AtEveryStatement(
        original,
        [](const CString& path, long k) {
            CKXVDataManager manager(path, false, true);
            ArmStatementFault(k);
            manager.UpdateControlData("OLD-1", "RENAMED");
        },
        [&](const CString& path, bool failed, bool /*retry*/) {
            ASSERT_TRUE(failed);  // every statement of the rename is inside it
            EXPECT_EQ(runsOf(path,
                             "select count(*) as n from ValidationResults where "
                             "ControlNumber = 'OLD-1'"),
                      2);
            EXPECT_EQ(runsOf(path,
                             "select count(*) as n from NewControlKitTbl where "
                             "ControlNumber = 'RENAMED'"),
                      0);
            CKXVDataManager manager(path, false, true);
            EXPECT_TRUE(manager.UpdateControlData("OLD-1", "RENAMED"));
            EXPECT_FALSE(manager.IsControlNumberExistsInDB("OLD-1"));
        });
}

TEST_F(InterruptedChangesTest, RefusedOrCutShortAddLeavesTheNameFree) {
    const CString path = PathOf("specs.mdb");
    std::unique_ptr<CValidationSpecSet> low;
    std::unique_ptr<CValidationSpecSet> high;
    ASSERT_TRUE(BuildBuiltInSpec("RevE", low, high));
    CKXVDataManager manager(path, false, true);

    // A set that cannot be stored is refused before anything is written.
    const CValidationLowSpecSet partless;
    EXPECT_THROW(manager.AddSpecificationData("Site A", &partless, high.get()), _com_error);
    EXPECT_FALSE(manager.IsSpecsExists("Site A"));

    ArmStatementFault(0);
    ASSERT_TRUE(manager.AddSpecificationData("Counted", low.get(), high.get()));
    const long statements = StatementsSinceArmed();
    for (long k = 1; k <= statements; ++k) {
        SCOPED_TRACE("fault at statement " + std::to_string(k));
        ArmStatementFault(k);
        EXPECT_THROW(manager.AddSpecificationData("Site A", low.get(), high.get()), _com_error);
        ArmStatementFault(0);
        EXPECT_FALSE(manager.IsSpecsExists("Site A"));
    }
    EXPECT_TRUE(manager.AddSpecificationData("Site A", low.get(), high.get()));
    CValidationSpecSet* readLow = nullptr;
    CValidationSpecSet* readHigh = nullptr;
    ASSERT_TRUE(manager.GetSpecificationData("Site A", readLow, readHigh));
    EXPECT_NE(readLow, nullptr);
    EXPECT_NE(readHigh, nullptr);
    delete readLow;
    delete readHigh;
}

}  // namespace
