// The data set and the statements around it on real files: read loops, updates through a
// key-only query, appends, refused writes, dates and nulls, bound parameters, error texts.
#include <cmath>

#include "DatabaseTestSupport.h"
#include "platform/database/KXDatabaseUtilities.h"

namespace {

class TblDataSetTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        m_db.Open(PathOf("data.mdb"), "", "", false);
        m_db.ExecuteSqlCommand(
            "Create Table Specifications(Specification string Constraint "
            "SP1_Index PRIMARY KEY)");
        // ControlNumber is a text key and Specification must name a row of Specifications, so each
        // added control number needs a specification that exists.
        m_db.ExecuteSqlCommand(
            "Create Table NewControlKitTbl(ControlNumber string Constraint OR_Index PRIMARY "
            "KEY,Specification string,AddDateTime DateTime,Expiration_Date DateTime,State "
            "long,CONSTRAINT NCT1 FOREIGN KEY(Specification) REFERENCES "
            "Specifications(Specification))");
        // RevE is the one specification that Add uses; any other value breaks the foreign key.
        m_db.ExecuteSqlCommand("insert into Specifications values (?)", {"RevE"});
    }

    // A data set on the control number table with every column bound to the members.
    void BindAll(CKXTblDataSet& rows) {
        // Tests that open two data sets bind both to these same members, so whichever data set was
        // opened or moved last decides what the members hold.
        rows.ResetData();
        rows.BindStringData("ControlNumber", m_number);
        rows.BindStringData("Specification", m_spec);
        rows.BindDateTime("AddDateTime", m_added);
        rows.BindDateTime("Expiration_Date", m_expires);
        rows.BindLongData("State", m_state);
    }

    // added is a date serial stored in AddDateTime. Every row gets expiry 40000.0 and state 1,
    // which the update test later checks against.
    void Add(const char* number, double added) {
        CKXTblDataSet rows(m_db);
        BindAll(rows);
        rows.Open("NewControlKitTbl");
        m_number = number;
        m_spec = "RevE";
        m_added = COleDateTime(added);
        m_expires = COleDateTime(40000.0);
        m_state = 1;
        ASSERT_TRUE(rows.AddNewRecord());
    }

    // Counts rows by the length of the ControlNumber column read through ReadColumn.
    size_t Count() { return ReadColumn(m_db, "NewControlKitTbl", "ControlNumber").size(); }

    CKXDatabase m_db;
    CString m_number;
    CString m_spec;
    COleDateTime m_added;
    COleDateTime m_expires;
    long m_state = 0;
};

TEST_F(TblDataSetTest, ReadLoopSeesEveryRowOnceInOrder) {
    // Each round empties the table, then adds count rows keyed "0100", "0101", ... with dates
    // 39000, 39001, ..., so insertion order and date order agree.
    for (const size_t count : {0u, 1u, 5u}) {
        SCOPED_TRACE(count);
        m_db.ExecuteSqlCommand("Delete * from NewControlKitTbl");
        std::vector<std::string> added;
        for (size_t i = 0; i < count; ++i) {
            added.push_back("0" + std::to_string(100 + i));
            Add(added.back().c_str(), 39000.0 + static_cast<double>(i));
        }
        CKXTblDataSet rows(m_db);
        BindAll(rows);
        for (const char* source :
             {"NewControlKitTbl", "select * from NewControlKitTbl order by AddDateTime DESC"}) {
            // The table is expected in insertion order. The second source sorts by date
            // descending, so its list is reversed before comparing: with 5 rows it reads 0104 down
            // to 0100.
            rows.Open(source);
            // Right after Open, IsBeforeFile is true only when the result is empty.
            EXPECT_EQ(count == 0, rows.IsBeforeFile());
            std::vector<std::string> seen;
            if (!rows.IsEndOfFile()) {
                do {
                    if (rows.IsBeforeFile()) {
                        break;
                    }
                    seen.push_back(m_number.str());
                    rows.MoveNext();
                } while (!rows.IsEndOfFile());
            }
            if (std::string(source) != "NewControlKitTbl") {
                std::reverse(seen.begin(), seen.end());
            }
            EXPECT_EQ(added, seen) << source;
            // Moving past the end is an error, not a no-op.
            ExpectComError(E_FAIL, [&] { rows.MoveNext(); });
        }
        if (count > 0) {
            rows.Open("NewControlKitTbl");
            // MoveLast and MoveFirst refill the bound members, so m_number names the last added
            // row and then the first.
            rows.MoveLast();
            EXPECT_EQ(added.back(), m_number.str());
            EXPECT_FALSE(rows.IsEndOfFile());
            rows.MoveFirst();
            EXPECT_EQ(added.front(), m_number.str());
        }
    }
}

TEST_F(TblDataSetTest, UpdateAfterKeyOnlyQueryWritesEveryBoundColumn) {
    Add("9999991", 39000.5);
    Add("0123", 39001.5);

    CKXTblDataSet rows(m_db);
    BindAll(rows);
    // The query selects only ControlNumber, with the key passed as a bound parameter.
    rows.Open("select ControlNumber from NewControlKitTbl where ControlNumber=?", {"0123"});
    ASSERT_FALSE(rows.IsEndOfFile());
    EXPECT_FALSE(rows.IsColumnExists("Expiration_Date"));
    // Column names match without regard to case.
    EXPECT_TRUE(rows.IsColumnExists("controlnumber"));
    // The row's other columns were read too, so writing them back keeps them.
    EXPECT_EQ(39001.5, m_added.m_dt);
    m_expires = COleDateTime(2008, 10, 15, 0, 0, 0);
    // Writes every bound column, including Specification, AddDateTime and State, which the query
    // did not select.
    EXPECT_TRUE(rows.UpdateCurrentRecord());

    CKXTblDataSet check(m_db);
    BindAll(check);
    check.Open("select * from NewControlKitTbl where ControlNumber='0123'");
    EXPECT_EQ(COleDateTime(2008, 10, 15, 0, 0, 0), m_expires);
    EXPECT_EQ("RevE", m_spec);
    EXPECT_EQ(39001.5, m_added.m_dt);
    EXPECT_EQ(1, m_state);
    // Reopening check with another key refills the same members from that row.
    check.Open("select * from NewControlKitTbl where ControlNumber='9999991'");
    EXPECT_EQ(40000.0, m_expires.m_dt) << "only the current row changes";

    // A row that someone else removed is not written.
    m_db.ExecuteSqlCommand("Delete * from NewControlKitTbl where ControlNumber=?", {"0123"});
    // The data set still sits on the deleted row, so the update returns false and the other row is
    // left alone.
    EXPECT_FALSE(rows.UpdateCurrentRecord());
    EXPECT_EQ(1u, Count());
}

TEST_F(TblDataSetTest, RefusedWritesLeaveNothingBehind) {
    Add("0123", 39000.0);
    CKXTblDataSet rows(m_db);
    BindAll(rows);
    rows.Open("NewControlKitTbl");

    // A new key whose specification is missing from Specifications fails the foreign key.
    m_number = "0124";
    m_spec = "NoSuchSpec";
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] { rows.AddNewRecord(); });
    m_spec = "RevE";
    m_number = "0123";
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] { rows.AddNewRecord(); });  // key exists
    // This update would touch every row. The check below finds the one row still holding RevE, so
    // the statement changed nothing.
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] {
        m_db.ExecuteSqlCommand("update NewControlKitTbl SET Specification = ?", {"Nope"});
    });
    long missing = 7;
    // The extra binding makes every later append name a column the table lacks. The new key 0125
    // keeps the error from being a duplicate key.
    rows.BindLongData("NoSuchColumn", missing);
    m_number = "0125";
    const std::string description = ExpectComError(DB_E_BADCOLUMNID, [&] { rows.AddNewRecord(); });
    EXPECT_NE(std::string::npos, description.find("NoSuchColumn")) << description;

    // After four refused writes only the first row is left, with its own specification.
    EXPECT_EQ((std::vector<std::string>{"0123"}),
              ReadColumn(m_db, "NewControlKitTbl", "ControlNumber"));
    EXPECT_EQ("RevE", ReadColumn(m_db, "NewControlKitTbl", "Specification").front());

    // A query that is not a plain table query reads, but does not write.
    CKXTblDataSet counted(m_db);
    long count = 0;
    counted.BindLongData("n", count);
    // The binding is matched through the alias n.
    counted.Open("select count(*) as n from NewControlKitTbl");
    EXPECT_EQ(1, count);
    ExpectComError(E_FAIL, [&] { counted.AddNewRecord(); });
}

TEST_F(TblDataSetTest, NullDatesAndNaNTravelAsSqlNull) {
    m_db.ExecuteSqlCommand("Create Table T(Id long,Stamp DateTime,Value double)");
    // A null date and a NaN double are both expected to be stored as SQL NULL.
    COleDateTime stamp = COleDateTime::Null();
    double value = std::nan("");
    long id = 1;
    CKXTblDataSet rows(m_db);
    rows.BindLongData("Id", id);
    rows.BindDateTime("Stamp", stamp);
    rows.BindDoubleData("Value", value);
    rows.Open("T");
    rows.AddNewRecord();
    id = 2;
    stamp = COleDateTime(2024, 2, 29, 13, 45, 10);
    // Kept as the raw serial so the read-back is compared exactly, seconds included.
    const double exact = stamp.m_dt;
    value = -1.0;
    rows.AddNewRecord();

    EXPECT_EQ((std::vector<std::string>{"1"}),
              ReadColumn(m_db, "select Id from T where Stamp is null and Value is null", "Id"));
    // Reopening puts the data set on row 1, so the bound values show the nulls read back; MoveNext
    // then shows row 2.
    rows.Open("T");
    EXPECT_EQ(COleDateTime::null, stamp.GetStatus());
    EXPECT_TRUE(std::isnan(value));
    rows.MoveNext();
    EXPECT_EQ(exact, stamp.m_dt);
    EXPECT_EQ(COleDateTime::valid, stamp.GetStatus());
    EXPECT_EQ(-1.0, value);

    // A date marked invalid is refused, not written.
    stamp.SetStatus(COleDateTime::invalid);
    ExpectComError(E_INVALIDARG, [&] { rows.UpdateCurrentRecord(); });
}

TEST_F(TblDataSetTest, ValuesAreBoundNeverSpliced) {
    // The quote in O'Brien would end a literal if the value were spliced into the SQL text.
    Add("O'Brien", 39000.0);
    Add("0123", 39001.0);
    EXPECT_EQ((std::vector<std::string>{"O'Brien"}),
              ReadColumn(m_db, "select * from NewControlKitTbl where ControlNumber=?",
                         "ControlNumber", {"O'Brien"}));
    // The injection text is matched as one plain value and finds nothing.
    EXPECT_TRUE(ReadColumn(m_db, "select * from NewControlKitTbl where ControlNumber=?",
                           "ControlNumber", {"x' OR '1'='1"})
                    .empty());
    EXPECT_TRUE(KXDatabaseUtilities::IsStringValueExistsInTbl(m_db, "NewControlKitTbl",
                                                              "ControlNumber", "O'Brien"));
    // Matching is on exact text, so "123" does not find "0123".
    EXPECT_FALSE(KXDatabaseUtilities::IsStringValueExistsInTbl(m_db, "NewControlKitTbl",
                                                               "ControlNumber", "123"));
    EXPECT_FALSE(KXDatabaseUtilities::IsStringValueExistsInTbl(m_db, "NewControlKitTbl",
                                                               "ControlNumber", "x' OR '1'='1"));

    // Two placeholders with only one value fail with E_INVALIDARG.
    ExpectComError(E_INVALIDARG, [&] {
        m_db.ExecuteSqlCommand("update NewControlKitTbl SET State = ? where ControlNumber = ?",
                               {1L});
    });
    // Two statements in one call are refused as a whole; the count below stays 2, so the delete
    // did not run.
    ExpectComError(DB_E_ERRORSINCOMMAND, [&] {
        m_db.ExecuteSqlCommand(
            "update NewControlKitTbl SET State = 0; Delete from "
            "NewControlKitTbl");
    });
    EXPECT_EQ(2u, Count());
}

TEST_F(TblDataSetTest, ErrorsSayWhatFailedWithoutTheValues) {
    // The statement fails on a missing table. The error text must carry the cause and the
    // statement up to the literal, but not the literal itself.
    const std::string description = ExpectComError(DB_E_ERRORSINCOMMAND, [&] {
        CKXTblDataSet rows(m_db);
        rows.Open("select * from Missing where Name='secret value'");
    });
    EXPECT_NE(std::string::npos, description.find("no such table: Missing")) << description;
    EXPECT_NE(std::string::npos, description.find("select * from Missing where Name="))
        << description;
    EXPECT_EQ(std::string::npos, description.find("secret value")) << description;

    ExpectComError(DB_E_ERRORSINCOMMAND, [&] { m_db.ExecuteSqlCommand("Creat Table X(a long)"); });
    // Table names match without regard to case.
    EXPECT_TRUE(m_db.IsTableExists("newcontrolkittbl"));
    EXPECT_FALSE(m_db.IsTableExists("Missing"));
    EXPECT_TRUE(CKXDatabase::IsDatabaseTypeInstalled(2));
    EXPECT_FALSE(CKXDatabase::IsDatabaseTypeInstalled(1));

    // After Close, any command fails with E_FAIL.
    m_db.Close();
    ExpectComError(E_FAIL, [&] { m_db.ExecuteSqlCommand("Delete * from NewControlKitTbl"); });
}

}  // namespace
