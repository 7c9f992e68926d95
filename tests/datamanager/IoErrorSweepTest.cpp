// I/O errors at every point of the data manager's writes: a whole validation run, a rename, a
// password change and an upgrade are each repeated with the k-th read, write, sync, truncate
// or lock of the engine failing (and with the k-th write failing as a full disk), for k = 1
// up to every such call the change makes. Each time the change either reports the failure or
// has really happened, the file afterwards is sound, and what was committed before is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "FaultyVfs.h"
#include "StoreFixture.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "specs/BuiltInSpecs.h"
#include "specs/CValidationSpecSet.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/CGeneralInfoTbl.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

namespace {

using kxv::test::ArmIoFault;
using kxv::test::IoCallsSinceArmed;
using kxv::test::IoFault;
using kxv::test::IoFaultFired;

constexpr char kPassword[] = "io-error-test-key";
constexpr char kNewPassword[] = "io-error-new-key";

const COleDateTime kFirstRun(2026, 12, 1, 9, 0, 0);
const COleDateTime kSecondRun(2026, 12, 2, 9, 0, 0);

// Which procedures of a run are stored, as bits: optics 1, reporter 2, classify 4, fluidics 8.
int StoredProcedures(const CString& path, const COleDateTime& key) {
    const CKXVDataManager reader(path, CKXVDataManager::ReadOnly{});
    COleDateTime stored;
    if (!reader.FindRunKey(key, stored)) {
        return -1;
    }
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
    reader.GetValidationResults(stored, input, optics, reporter, classify, fluidics);
    return (optics ? 1 : 0) | (reporter ? 2 : 0) | (classify ? 4 : 0) | (fluidics ? 8 : 0);
}

class IoErrorSweepTest : public StoreTest {
protected:
    static void SetUpTestSuite() { kxv::test::InstallFaultyVfs(); }
    void SetUp() override {
        StoreTest::SetUp();
        setenv("KXV_DB_PASSWORD", kPassword, 1);
        ASSERT_TRUE(BuildBuiltInSpec("RevE", m_low, m_high));
    }
    void TearDown() override {
        ArmIoFault(0);
        unsetenv("KXV_DB_PASSWORD");
        StoreTest::TearDown();
    }

    // Stores a whole run at `when` (a run row and the four procedures, each its own
    // commit); `stored` collects the bit of each procedure reported stored. Throws on failure.
    void StoreRun(CKXVDataManager& manager, const COleDateTime& when, int& stored) const {
        const CValidationInput input =
            MakeInput(manager.StartValidationRun(MakeInput(when, "9999991", "SN-1"), when),
                      "9999991", "SN-1");
        const auto add = [&stored](bool ok, int bit) {
            if (!ok) {
                throw std::runtime_error("a result was not stored");
            }
            stored |= bit;
        };
        add(manager.AddOpticalResults(
                input, COptValidator(*m_high->GetOpticsSpecData(),
                                     COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5600, 3700,
                                                     3900, 16800, 4.2, 5.1, 6.3, 612.5, 17000))),
            1);
        add(manager.AddReporterResults(
                input, CRptValidator(
                           *m_high->GetReporterSpecData(),
                           CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000))),
            2);
        add(manager.AddClassifyResults(
                input,
                CClassifyValidator(
                    *m_high->GetClassifySpecData(),
                    CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                     {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                     85.0, 612.5, 17000))),
            4);
        add(manager.AddFluidicsResults(
                input,
                CFluidicsValidator(*m_high->GetFluidicsSpecData(),
                                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                    612.5, 17000))),
            8);
    }

    // A validation database with one whole run.
    CString MakeDatabase(const char* name) const {
        const CString path = PathOf(name);
        CKXVDataManager manager(path, false, true);
        int stored = 0;
        StoreRun(manager, kFirstRun, stored);
        return path;
    }

    // The file opens for writing (rolling back what a failed change left in its journal or
    // log, as the next program would), and the engine finds nothing wrong with it.
    static void ExpectSound(const CString& path, const char* password = kPassword) {
        CKXDatabase db;
        db.Open(path, "", password, false);
        EXPECT_EQ(db.CheckIntegrity(), std::vector<std::string>{});
    }

    // Runs change once on a copy of original to count its calls, then, for both kinds of
    // fault, once per call k with the k-th call failing; check sees each faulted copy and
    // whether the change reported a failure, and whether to try the next change as well
    // (at every tenth point swept and the last: it costs as much as the change).
    void Sweep(const CString& original, const std::function<void(const CString&)>& change,
               const std::function<void(const CString&, bool, bool)>& check) {
        for (const IoFault kind : {IoFault::IoError, IoFault::DiskFull}) {
            const CString counted = PathOf("counted.mdb");
            std::filesystem::copy_file(original.str(), counted.str(),
                                       std::filesystem::copy_options::overwrite_existing);
            ArmIoFault(0, kind);
            change(counted);
            const long calls = IoCallsSinceArmed();
            ArmIoFault(0);
            ASSERT_GT(calls, 0);
            // Every point with IO_ERROR_SWEEP=full; else every fourth and the last, which keeps
            // the suite's time in bounds (each point opens the encrypted file several times).
            const char* sweep = std::getenv("IO_ERROR_SWEEP");
            const long stride = sweep != nullptr && std::string(sweep) == "full" ? 1 : 4;
            for (long k = 1; k <= calls; k = k + stride > calls && k < calls ? calls : k + stride) {
                SCOPED_TRACE(std::string(kind == IoFault::IoError ? "I/O error" : "disk full") +
                             " at call " + std::to_string(k) + " of " + std::to_string(calls));
                const CString path = PathOf("faulted.mdb");
                std::filesystem::remove(path.str() + "-wal");
                std::filesystem::remove(path.str() + "-shm");
                std::filesystem::copy_file(original.str(), path.str(),
                                           std::filesystem::copy_options::overwrite_existing);
                bool failed = false;
                ArmIoFault(k, kind);
                try {
                    change(path);
                } catch (const _com_error&) {
                    failed = true;
                } catch (const std::runtime_error&) {
                    failed = true;
                } catch (int) {  // the file did not read as a validation database
                    failed = true;
                }
                const bool fired = IoFaultFired();
                ArmIoFault(0);
                EXPECT_TRUE(fired);
                check(path, failed, (k - 1) % (10 * stride) == 0 || k == calls);
                ++m_points;
                m_unharmed += failed ? 0 : 1;
            }
        }
        // A change that ended well despite its fault (the engine retried or the call did not
        // matter) was checked above to have really happened.
        std::cout << "[ swept    ] " << m_points << " I/O error points, " << m_unharmed
                  << " of them without harm to the change\n";
    }

    std::unique_ptr<CValidationSpecSet> m_low;
    std::unique_ptr<CValidationSpecSet> m_high;
    long m_points = 0;
    long m_unharmed = 0;
};

// A failing disk while the identity is read is an error of its own, never "not a validation
// database": the caller would refuse a sound file as another program's.
TEST_F(IoErrorSweepTest, AnIoErrorWhileReadingTheIdentityIsNoVerdictOnTheFile) {
    const CString path = PathOf("identity.mdb");
    { CKXVDataManager made(path, false, true); }
    for (long k = 1;; ++k) {
        CKXDatabase database;
        database.Open(path, "", kPassword, false);
        ArmIoFault(k);
        try {
            const bool valid = CGeneralInfoTbl(database).IsIdentityValid();
            const bool fired = IoFaultFired();
            ArmIoFault(0);
            EXPECT_FALSE(fired) << "an I/O error at call " << k << " read as "
                                << (valid ? "valid" : "another program's file");
            if (!fired) {
                EXPECT_TRUE(valid);
                EXPECT_GT(k, 1) << "the identity was read without any file call";
                break;
            }
        } catch (const _com_error& error) {
            const bool fired = IoFaultFired();
            ArmIoFault(0);
            EXPECT_TRUE(fired) << error.Description();
        }
    }
}

TEST_F(IoErrorSweepTest, ValidationRunStoresWholeProceduresAndNeverLosesEarlierRuns) {
    const CString original = MakeDatabase("original.mdb");
    int stored = 0;
    Sweep(
        original,
        [&](const CString& path) {
            stored = 0;
            CKXVDataManager manager(path, false, true);
            StoreRun(manager, kSecondRun, stored);
        },
        [&](const CString& path, bool failed, bool next) {
            ExpectSound(path);
            EXPECT_EQ(StoredProcedures(path, kFirstRun), 15);
            const int there = StoredProcedures(path, kSecondRun);
            if (!failed) {
                EXPECT_EQ(there, 15);
            } else {
                // What was reported stored is there; a procedure is all there or absent
                // (a half-written one would not read back at all).
                EXPECT_EQ(std::max(there, 0) & stored, stored);
            }
            if (!next) {
                return;
            }
            // The next run stores whole.
            CKXVDataManager manager(path, false, true);
            int next = 0;
            StoreRun(manager, COleDateTime(2026, 12, 3, 9, 0, 0), next);
            EXPECT_EQ(next, 15);
        });
}

TEST_F(IoErrorSweepTest, RenameLeavesOneNumberWithEveryRun) {
    const CString original = MakeDatabase("original.mdb");
    Sweep(
        original,
        [](const CString& path) {
            CKXVDataManager manager(path, false, true);
            if (!manager.UpdateControlData("9999991", "RENAMED")) {
                throw std::runtime_error("not renamed");
            }
        },
        [](const CString& path, bool failed, bool) {
            ExpectSound(path);
            const CKXVDataManager reader(path, CKXVDataManager::ReadOnly{});
            const bool renamed = reader.IsControlNumberExistsInDB("RENAMED");
            EXPECT_NE(renamed, reader.IsControlNumberExistsInDB("9999991"));
            if (!failed) {
                EXPECT_TRUE(renamed);
            }
            EXPECT_EQ(StoredProcedures(path, kFirstRun), 15);
            std::unique_ptr<CValidationInput> input;
            std::unique_ptr<COpticsDisplayResult> optics;
            std::unique_ptr<CReporterDisplayResult> reporter;
            std::unique_ptr<CClassifyDisplayResult> classify;
            std::unique_ptr<CFluidicsDisplayResult> fluidics;
            reader.GetValidationResults(kFirstRun, input, optics, reporter, classify, fluidics);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->GetControlNumber(), renamed ? "RENAMED" : "9999991");
        });
}

TEST_F(IoErrorSweepTest, PasswordChangeLeavesExactlyOnePasswordThatOpensTheWholeFile) {
    const CString original = MakeDatabase("original.mdb");
    Sweep(
        original,
        [](const CString& path) {
            CKXDatabase db;
            db.Open(path, "", kPassword, true);
            db.SetDatabasePassword(kNewPassword, kPassword);
        },
        [](const CString& path, bool failed, bool) {
            int opens = 0;
            const char* fits = nullptr;
            for (const char* password : {kPassword, kNewPassword}) {
                try {
                    CKXDatabase db;
                    db.OpenForReading(path, password);
                    db.IsTableExists("ValidationResults");
                    ++opens;
                    fits = password;
                } catch (const _com_error&) {
                }
            }
            ASSERT_EQ(opens, 1);
            if (!failed) {
                EXPECT_STREQ(fits, kNewPassword);
            }
            ExpectSound(path, fits);
            setenv("KXV_DB_PASSWORD", fits, 1);
            EXPECT_EQ(StoredProcedures(path, kFirstRun), 15);
            setenv("KXV_DB_PASSWORD", kPassword, 1);
        });
}

TEST_F(IoErrorSweepTest, UpgradeIsWholeOrNotBegun) {
    const CString original = PathOf("older.mdb");
    {
        CKXDatabase db;
        db.Open(original, "", "", true);
        WriteOlderLayout(db);
        db.SetDatabasePassword(kPassword, "");
    }
    Sweep(
        original, [](const CString& path) { CKXVDataManager manager(path, false, true); },
        [](const CString& path, bool failed, bool next) {
            ExpectSound(path);
            bool upgraded = false;
            {
                CKXDatabase db;
                db.Open(path, "", kPassword, false);
                upgraded = db.IsTableExists("NewControlKitTbl");
                CKXTblDataSet rows(db);
                long n = -1;
                rows.BindLongData("n", n);
                rows.Open("select count(*) as n from ValidationResults");
                EXPECT_EQ(n, 2);
            }
            if (!failed) {
                EXPECT_TRUE(upgraded);
            }
            if (!next) {
                return;
            }
            // The next writer finishes the upgrade and the old control numbers are there.
            { CKXVDataManager manager(path, false, true); }
            const CKXVDataManager reader(path, CKXVDataManager::ReadOnly{});
            EXPECT_TRUE(reader.IsControlNumberExistsInDB("OLD-1"));
        });
}

}  // namespace
