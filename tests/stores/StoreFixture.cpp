// Scratch folders and the older-layout database of the data store tests.
#include "StoreFixture.h"

#include <unistd.h>

#include <filesystem>

#include "platform/database/KXTblDataSet.h"

void StoreTest::SetUp() {
    // The folder name combines the process id and the test name, so different tests and parallel
    // processes get separate folders. Whatever an earlier run left behind is removed before the
    // folder is made again.
    m_dir = (std::filesystem::temp_directory_path() /
             ("kxv-datastore-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
}

void StoreTest::TearDown() {
    std::filesystem::remove_all(m_dir);
}

CString StoreTest::PathOf(const char* name) const {
    return CString(m_dir + "/" + name);
}

long StoreTest::Count(CKXDatabase& database, const char* sql) {
    // n starts at -1 so that a query returning no row gives a value no count can take. The binding
    // to the column alias "n" fills it when Open reads the first row.
    long n = -1;
    CKXTblDataSet rows(database);
    rows.BindLongData("n", n);
    rows.Open(sql);
    return n;
}

COleDateTime OldRunDateTime(int which) {
    return which == 0 ? COleDateTime(2005, 1, 10, 9, 30, 0) : COleDateTime(2006, 2, 3, 14, 0, 0);
}

void WriteOlderLayout(CKXDatabase& database) {
    // What the upgrades add is missing; the runs refer to the old control kit table.
    database.ExecuteSqlCommand(
        "Create Table ControlKitTbl(ControlNumber string Constraint CK_Index PRIMARY KEY,"
        "AddDateTime DateTime,State long,IndexInOpticalTable long,IndexInReporterTable long,"
        "IndexInClassifyTable long,IndexInFluidicsTable long)");
    // The foreign key ties every run to the old ControlKitTbl, so until the upgrade a run can name
    // only "OLD-1" or "OLD-2".
    database.ExecuteSqlCommand(
        "Create Table ValidationResults(Date_Time DateTime  Constraint CI_Index PRIMARY KEY,"
        "OperatorName string,SerialNumber string,ControlNumber string,Type long,"
        "CONSTRAINT vr1 FOREIGN KEY (ControlNumber) REFERENCES ControlKitTbl(ControlNumber))");
    // Only the optical index is set among the index columns; the others stay empty.
    const char* addControl =
        "insert into ControlKitTbl (ControlNumber,AddDateTime,State,IndexInOpticalTable) "
        "values (?,?,1,1)";
    database.ExecuteSqlCommand(addControl, {"OLD-1", COleDateTime(2004, 3, 1, 0, 0, 0)});
    database.ExecuteSqlCommand(addControl, {"OLD-2", COleDateTime(2005, 6, 1, 0, 0, 0)});
    const char* addRun =
        "insert into ValidationResults (Date_Time,OperatorName,SerialNumber,ControlNumber,Type) "
        "values (?,?,'SN-OLD','OLD-1',?)";
    // Both runs use "OLD-1" on "SN-OLD". Their operators (alice, bob) and types (4, 0) differ so
    // the read-back checks can tell them apart.
    database.ExecuteSqlCommand(addRun, {OldRunDateTime(0), "alice", 4});
    database.ExecuteSqlCommand(addRun, {OldRunDateTime(1), "bob", 0});
}

CValidationInput MakeInput(const COleDateTime& when, const CString& controlNumber,
                           const CString& serialNumber, int rp1TargetType) {
    // Every input gets operator "operator", level "Administrator", CFR on, version "4.0.1", type
    // 2, specification "RevE" and expiration 2012-07-31 marked valid and stored in UTC. The store
    // tests compare read-back runs against these values.
    const COleDateTime cal2(2011, 5, 1, 0, 0, 0);
    const CKXValidationInputInfo info(
        "operator", "Administrator", true, serialNumber, "4.0.1",
        static_cast<CKXValidationInputInfo::enumRP1TargetType>(rp1TargetType), &cal2);
    return CValidationInput(2, info, when, controlNumber, "RevE",
                            COleDateTime(2012, 7, 31, 0, 0, 0), true, true);
}
