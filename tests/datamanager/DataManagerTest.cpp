// CKXVDataManager on real files: a new file set up and protected, opening again, files that
// are not validation databases, a wrong password, and an older file upgraded on opening.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "StoreFixture.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXTblDataSet.h"
#include "specs/BuiltInSpecs.h"
#include "stores/AuditTrail.h"
#include "stores/CValidationResultsHandler.h"

namespace {

// Put in KXV_DB_PASSWORD for every test and also used to encrypt the foreign files, so that they
// differ from a validation database in content only.
constexpr char kPassword[] = "dm-test-key";

// The file's bytes, used to show a refused open left the file exactly as it was.
std::string Contents(const CString& path) {
    std::ifstream file(path.str(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a command-line client on a database with a script on its standard input; what it
// printed, errors included.
std::string RunClient(const char* client, const CString& database, const std::string& script) {
    // The path is single-quoted, stderr is merged into the output, and the script goes in through
    // a quoted here-document so that the shell does not expand it.
    const std::string command =
        std::string(client) + " '" + database.str() + "' 2>&1 <<'EOF'\n" + script + "EOF\n";
    std::string output;
    // If popen fails, the output stays empty, which makes the callers' expectations fail instead
    // of passing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // fgets reads at most 255 characters at a time, so a longer line arrives in pieces that
        // are appended in order.
        while (fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

class DataManagerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The key is set after the base SetUp and unset before the base TearDown, mirroring the
        // order of set-up and clean-up.
        setenv("KXV_DB_PASSWORD", kPassword, 1);
    }
    void TearDown() override {
        unsetenv("KXV_DB_PASSWORD");
        StoreTest::TearDown();
    }

    // An encrypted file with the password and one unrelated table.
    CString MakeForeign(const char* name) {
        const CString path = PathOf(name);
        CKXDatabase db;
        // Created without a password, given a table, then encrypted under the tests' key, so that
        // only its content marks it as foreign.
        db.Open(path, "", "", true);
        db.ExecuteSqlCommand("Create Table ControlNumber(Control_Number string)");
        db.SetDatabasePassword(kPassword, "");
        return path;
    }

    // The number of control numbers and of runs, and the default's add date-time.
    struct Snapshot {
        long controls, runs, identities, specifications;
        double defaultAdded;
        bool operator==(const Snapshot& o) const {
            return controls == o.controls && runs == o.runs && identities == o.identities &&
                   specifications == o.specifications && defaultAdded == o.defaultAdded;
        }
    };
    Snapshot Take(const CString& path) {
        CKXDatabase db;
        // Opens the file directly with the key, independent of any manager, so that the counts
        // reflect what is on disk.
        db.Open(path, "", kPassword, false);
        Snapshot s{Count(db, "select count(*) as n from NewControlKitTbl"),
                   Count(db, "select count(*) as n from ValidationResults"),
                   Count(db, "select count(*) as n from GeneralInfoTbl"),
                   Count(db, "select count(*) as n from Specifications"), 0};
        COleDateTime added;
        CKXTblDataSet rows(db);
        rows.BindDateTime("AddDateTime", added);
        // Reads the add time of the default control 9999991, so a reopening that rewrote that row
        // would change the snapshot.
        rows.Open("select * from NewControlKitTbl where ControlNumber = '9999991'");
        s.defaultAdded = added.m_dt;
        return s;
    }
};

TEST_F(DataManagerTest, MissingFileBecomesAProtectedSetUpValidationDatabase) {
    const CString path = PathOf("KXValidationData.mdb");
    {
        // Setting up is allowed and the file is missing, so constructing the manager creates and
        // fills it.
        const CKXVDataManager manager(path, false, true);
        std::map<CString, std::pair<CValidationSpecSet*, CValidationSpecSet*>> specs;
        manager.GetListOfSpecData(specs);
        // Six built-in spec sets; the map hands over owning raw pointers, which are deleted right
        // here.
        EXPECT_EQ(specs.size(), 6u);
        for (auto& entry : specs) {
            delete entry.second.first;
            delete entry.second.second;
        }
        std::vector<CKXControlNumberData> controls;
        manager.GetAllControlNumbersData(controls);
        ASSERT_EQ(controls.size(), 1u);
        EXPECT_EQ(controls[0].GetControlNumber(), "9999991");
        EXPECT_EQ(controls[0].GetSpecification(), "RevE");
        EXPECT_EQ(controls[0].GetState(), CKXControlNumberData::eStateActive);
        EXPECT_EQ(controls[0].GetExpirationDateTime().Format("%Y-%m-%d %H:%M:%S"),
                  "2008-10-15 00:00:00");
    }
    // Encrypted: the plain client cannot read it, the encrypting client with the key can.
    EXPECT_NE(Contents(path).substr(0, 15), "SQLite format 3");
    EXPECT_NE(RunClient("sqlite3", path, "SELECT * FROM GeneralInfoTbl;\n").find("not a database"),
              std::string::npos);
    // The identity row reads KXDB-1, version 1; the stored State of 1 is the active state the
    // manager reported for 9999991 above.
    EXPECT_EQ(RunClient("sqlcipher", path,
                        std::string("PRAGMA key = '") + kPassword +
                            "';\nSELECT KXDBIdentifier, KXDBVersion FROM GeneralInfoTbl;\n"
                            "SELECT ControlNumber, Specification, State FROM NewControlKitTbl;\n"),
              "KXDB-1|1\n9999991|RevE|1\n");
}

// Reads the trail read-only with the key from the environment and gives "action object" for each
// entry, in stored order.
std::vector<std::string> Actions(const CString& path) {
    CKXDatabase db;
    db.OpenForReading(path, getenv("KXV_DB_PASSWORD"));
    std::vector<std::string> actions;
    for (const kxv::audit::Entry& entry : kxv::audit::ReadEntries(db)) {
        actions.push_back(entry.action + " " + entry.object);
    }
    return actions;
}

TEST_F(DataManagerTest, SetUpAndSpecificationAddsAreRecordedOnce) {
    const CString path = PathOf("audited.mdb");
    {
        CKXVDataManager manager(path, false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        ASSERT_TRUE(BuildBuiltInSpec("RevA", low, high));
        EXPECT_TRUE(manager.AddSpecificationData("Lab kit", low.get(), high.get()));
        // Adding the same name again returns false and writes no entry, which is why the trail
        // below has a single spec.add.
        EXPECT_FALSE(manager.AddSpecificationData("Lab kit", low.get(), high.get()));
    }
    { const CKXVDataManager again(path, false, true); }  // opening writes nothing
    // Four entries from creating the file and adding one spec; the second opening adds none.
    const std::vector<std::string> expected = {"database.create " + path.str(),
                                               "control.add 9999991",
                                               "audit.baseline " + path.str(), "spec.add Lab kit"};
    EXPECT_EQ(Actions(path), expected);

    // An older database starts its chain with the upgrade that finds its records, the control
    // numbers carried over from the older table, and a baseline of each record found without
    // an entry, from which on the trail covers them.
    const CString older = PathOf("older.mdb");
    {
        CKXDatabase db;
        db.Open(older, "", "", true);
        WriteOlderLayout(db);
    }
    { const CKXVDataManager upgraded(older, false, true); }
    // The expected order: the upgrade first, then the control numbers, then one record.baseline
    // per older run found without an entry, then the audit baseline.
    const std::vector<std::string> started = {"database.upgrade " + older.str(),
                                              "control.add OLD-1",
                                              "control.add OLD-2",
                                              "control.add 9999991",
                                              "record.baseline 2005-01-10T09:30:00Z",
                                              "record.baseline 2006-02-03T14:00:00Z",
                                              "audit.baseline " + older.str()};
    EXPECT_EQ(Actions(older), started);
    CKXDatabase db;
    db.OpenForReading(older, getenv("KXV_DB_PASSWORD"));
    const kxv::audit::VerifyResult verified = kxv::audit::Verify(db);
    // The message after << is only evaluated when the expectation fails, so front() is never
    // called on an empty list of faults.
    EXPECT_TRUE(verified.Ok()) << verified.faults.front();
    EXPECT_EQ(verified.records, 5);
}

TEST_F(DataManagerTest, OpeningAgainChangesNothing) {
    const CString path = PathOf("again.mdb");
    { const CKXVDataManager first(path, false, true); }
    const Snapshot before = Take(path);
    EXPECT_EQ(before.identities, 1);
    EXPECT_EQ(before.specifications, 6);
    { const CKXVDataManager setUp(path, false, true); }
    { const CKXVDataManager identified(path, true, false); }
    EXPECT_TRUE(Take(path) == before);
}

// Only an older validation database without a password gets one (see the upgrade below);
// anybody else's plain file is no validation database and stays as it is.
TEST_F(DataManagerTest, PlainFileOfOtherDataIsRefusedUntouched) {
    const CString path = PathOf("plain.mdb");
    {
        CKXDatabase db;
        db.Open(path, "", "", false);
        db.ExecuteSqlCommand("Create Table Notes(Line string)");
        db.ExecuteSqlCommand("insert into Notes values ('0042')");
    }
    const std::string before = Contents(path);
    // In both modes the constructor throws the int 0 for a file that is no validation database.
    for (bool allowSetup : {true, false}) {
        bool threwZero = false;
        try {
            const CKXVDataManager manager(path, false, allowSetup);
        } catch (int code) {
            threwZero = code == 0;
        }
        EXPECT_TRUE(threwZero);
        EXPECT_TRUE(Contents(path) == before);
    }
}

TEST_F(DataManagerTest, WithoutSetUpOnlyAValidationDatabaseOpens) {
    // A database of this password without the identity, or with another one.
    const CString foreign = MakeForeign("foreign.mdb");
    const CString otherIdentity = MakeForeign("other.mdb");
    {
        CKXDatabase db;
        db.Open(otherIdentity, "", kPassword, false);
        db.ExecuteSqlCommand(
            "Create Table GeneralInfoTbl(KXDBIdentifier string Constraint GT_Index PRIMARY "
            "KEY,KXDBVersion string)");
        // The identifier differs from the set-up's KXDB-1 in case only, and that alone keeps the
        // file from being taken as a validation database.
        db.ExecuteSqlCommand("insert into GeneralInfoTbl values ('kxdb-1', '1')");
    }
    for (const CString& path : {foreign, otherIdentity}) {
        for (bool allowSetup : {true, false}) {
            bool threwZero = false;
            try {
                const CKXVDataManager manager(path, false, allowSetup);
            } catch (int code) {
                threwZero = code == 0;
            }
            EXPECT_TRUE(threwZero) << path;
        }
    }
    // Nothing was added to either file, with set-up allowed or not.
    for (const auto& [path, tables] : {std::pair{foreign, 1}, std::pair{otherIdentity, 2}}) {
        CKXDatabase db;
        db.Open(path, "", kPassword, false);
        EXPECT_EQ(Count(db, "select count(*) as n from sqlite_master where type = 'table'"), tables)
            << path;
    }
    CKXDatabase db;
    db.Open(otherIdentity, "", kPassword, false);
    CString identifier;
    CKXTblDataSet rows(db);
    rows.BindStringData("KXDBIdentifier", identifier);
    rows.Open("GeneralInfoTbl");
    // The foreign identifier is not overwritten, even with set-up allowed.
    EXPECT_EQ(identifier, "kxdb-1");
}

TEST_F(DataManagerTest, WrongPasswordAndForeignFilesFailWithTheDatabaseError) {
    const CString path = PathOf("mine.mdb");
    { const CKXVDataManager manager(path, false, true); }
    const std::string before = Contents(path);
    // The file was just made under the right key, so only the key is wrong here.
    setenv("KXV_DB_PASSWORD", "not-the-key", 1);
    for (bool allowSetup : {true, false}) {
        try {
            const CKXVDataManager manager(path, false, allowSetup);
            ADD_FAILURE() << "opened with a wrong password";
        } catch (const _com_error& error) {
            // A wrong key gives a _com_error with DB_SEC_E_AUTH_FAILED, not the int 0 given for a
            // foreign database.
            EXPECT_EQ(error.Error(), DB_SEC_E_AUTH_FAILED);
        }
    }
    EXPECT_TRUE(Contents(path) == before);

    const CString text = PathOf("notes.txt");
    std::ofstream(text.str()) << "not a database, just some notes\n";
    // A file that cannot be opened as a database also gives _com_error rather than the int 0.
    EXPECT_THROW(CKXVDataManager(text, false, true), _com_error);
    EXPECT_EQ(Contents(text), "not a database, just some notes\n");
}

TEST_F(DataManagerTest, OlderFileIsUpgradedOnOpening) {
    const CString path = PathOf("old.mdb");
    {
        CKXDatabase db;
        db.Open(path, "", "", false);
        WriteOlderLayout(db);
    }
    {
        // The older file has no password; once upgraded it opens under kPassword, as Take does
        // below.
        const CKXVDataManager manager(path, false, true);
        CKXControlNumberData old;
        ASSERT_TRUE(manager.GetControlNumberData("OLD-2", old));
        EXPECT_EQ(old.GetSpecification(), "Spec 3.0");
        EXPECT_EQ(old.GetState(), CKXControlNumberData::eStateInactive);
        // The runs of an old control number follow it when it is renamed.
        EXPECT_TRUE(manager.IsControlNumberExistsInDB("OLD-1"));
    }
    const Snapshot upgraded = Take(path);
    // Three controls (OLD-1, OLD-2 and the default 9999991) and the two older runs.
    EXPECT_EQ(upgraded.controls, 3);
    EXPECT_EQ(upgraded.runs, 2);
    {
        // Set-up is disallowed because the file is already upgraded and must open as it is.
        CKXVDataManager manager(path, false, false);
        // A rename onto an existing number is refused; a new name is taken.
        EXPECT_FALSE(manager.UpdateControlData("OLD-1", "OLD-2"));
        EXPECT_TRUE(manager.UpdateControlData("OLD-1", "RENAMED"));
        CString last;
        manager.GetLastActiveControlKitIDUsedOnThisMachine(last, "SN-OLD");
        EXPECT_EQ(last, "");  // renamed, but still inactive
    }
    CKXDatabase db;
    db.Open(path, "", kPassword, false);
    // Both runs recorded under OLD-1 now carry the new name.
    EXPECT_EQ(Count(db,
                    "select count(*) as n from ValidationResults where ControlNumber = "
                    "'RENAMED'"),
              2);
    // The handler is told which table and column hold the control numbers it reads.
    const CValidationResultsHandler results(db, {"NewControlKitTbl", "ControlNumber"});
    std::unique_ptr<CValidationInput> read;
    // The run read back keeps its access level and reports the control number after the rename.
    ASSERT_TRUE(results.GetValidationInput(OldRunDateTime(1), true, read));
    EXPECT_EQ(read->GetAccessLevel(), "Unrestricted");
    EXPECT_EQ(read->GetControlNumber(), "RENAMED");
}

}  // namespace
