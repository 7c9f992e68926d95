// Every SQL text the stores run, exactly as they write it, on real database files: the
// create texts of the string table, the queries and updates, and the upgrades of older
// layouts in the order the stores run them.
#include <cmath>

#include "DatabaseTestSupport.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace {

// The create texts in the order the stores run them, which the foreign keys need.
std::vector<CString> CurrentCreateTexts() {
    // The control kit create text has a slot for the table name, and the current layout fills it
    // with NewControlKitTbl.
    CString newControlKit;
    newControlKit.Format(LoadModuleString(IDS_CREATE_NEW_CONTROL_KIT_TBL).GetString(),
                         "NewControlKitTbl");
    // The parent tables come first (specifications, their details, general info, the kit table,
    // then ValidationResults) and the results tables after them, because each foreign key names a
    // table that must already exist.
    return {
        LoadModuleString(IDS_CREATE_OPTICAL_SPEC_TBL),
        LoadModuleString(IDS_CREATE_REPORTER_SPEC_TBL),
        LoadModuleString(IDS_CREATE_CLASSIFY_SPEC_TBL),
        LoadModuleString(IDS_CREATE_FLUIDICS_SPEC_TBL),
        LoadModuleString(IDS_CREATE_SPECIFICATIONS_TBL),
        LoadModuleString(IDS_CREATE_SPEC_DETAILS_TBL),
        LoadModuleString(IDS_CREATE_GENERAL_INFO_TBL),
        newControlKit,
        LoadModuleString(IDS_CREATE_VALIDATION_RESULTS_TBL),
        LoadModuleString(IDS_CREATE_OPTICAL_RESULTS_TBL),
        LoadModuleString(IDS_CREATE_REPORTER_RESULTS_TBL),
        LoadModuleString(IDS_CREATE_CLASSIFY_RESULTS_TBL),
        LoadModuleString(IDS_CREATE_FLUIDICS_RESULTS_TBL),
    };
}

// The control kit database's own table, which the system reads but does not create.
const char* const kCreateKitControlNumber =
    "Create Table ControlNumber(Control_Number string Constraint CN_Index PRIMARY KEY,"
    "Specification_Name string,Status long,Author string,ApprovedBy string,Comments memo,"
    "Expiration_Date DateTime,Date_Time DateTime)";

// The names are sorted so that a table grown by ALTER TABLE, whose added columns come last,
// compares equal to one created whole.
std::vector<std::string> ColumnsOf(CKXDatabase& database, const char* table) {
    const std::string sql = std::string("PRAGMA table_info(") + table + ")";
    auto columns = ReadColumn(database, sql.c_str(), "name");
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Each test opens a new database file in its own scratch folder, so it starts with no tables.
class JetDialectTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        m_db.Open(PathOf("KXValidationData.mdb"), "", "", false);
    }

    // EXPECT_NO_THROW records a failing statement and lets the test go on, so one broken text does
    // not hide the others. The trace names the SQL in the failure.
    void Run(const char* sql, const KXSqlParameters& parameters = {}) {
        SCOPED_TRACE(sql);
        EXPECT_NO_THROW(m_db.ExecuteSqlCommand(sql, parameters));
    }

    // "<no row>" keeps a missing row apart from a row whose value is empty text.
    std::string Value(const char* sql, const char* column) {
        const auto values = ReadColumn(m_db, sql, column);
        return values.empty() ? "<no row>" : values.front();
    }

    CKXDatabase m_db;
};

TEST_F(JetDialectTest, CurrentLayoutsTheirQueriesAndCommandsRunAsWritten) {
    for (const CString& create : CurrentCreateTexts()) {
        Run(create);
    }
    // Created after the store tables, because nothing among them refers to it.
    Run(kCreateKitControlNumber);

    // Rows as the stores add them: every value bound.
    const char* const insertControl =
        "insert into NewControlKitTbl (ControlNumber,Specification,AddDateTime,Expiration_Date,"
        "State) values (?,?,?,?,?)";
    Run("insert into Specifications (Specification) values (?)", {"RevE"});
    Run("insert into OpticalSpec (OpticalIndex,DDMedianLowVal) values (1,5000)");
    Run("insert into ReporterSpec (ReporterIndex,Thershold) values (1,20)");
    Run("insert into ClassifySpec (ClassifyIndex,BeadARegion) values (1,?)", {"1"});
    Run("insert into FluidicsSpec (FluidicsIndex,carryoverMinPercentCutoffValue) values (1,4)");
    // Two detail rows for RevE, type 0 "Low" and type 1 "High". This is why both SpecDetails
    // queries below expect 2 rows.
    for (long type : {0L, 1L}) {
        Run("insert into SpecDetails values (?,?,?,1,1,1,1)",
            {"RevE", type, type ? "High" : "Low"});
    }
    // 9999991 has the earlier AddDateTime, 39000.5 against 39001.5 below, so "order by AddDateTime
    // DESC" lists 0123 first.
    Run(insertControl, {"9999991", "RevE", COleDateTime(39000.5), COleDateTime(39736.0), 1L});
    // A null date bound for the expiration must be accepted.
    Run(insertControl, {"0123", "RevE", COleDateTime(39001.5), COleDateTime::Null(), 1L});
    // This row's ControlNumber refers to kit 0123, which is what the rename below moves and what
    // blocks deleting the kit.
    Run("insert into ValidationResults (Date_Time,ControlNumber,SerialNumber) values (?,?,?)",
        {COleDateTime(40000.25), "0123", "SN-1"});
    // Its Date_Time matches the ValidationResults row above, which the results table's foreign key
    // needs.
    Run("insert into OpticalResults (Date_Time,DDMedian,ResultStr,ResultsPass) values (?,?,?,?)",
        {COleDateTime(40000.25), 5600.0, "Passed", 1L});
    // The dates are given as plain numbers in the SQL text, the same day numbering the
    // COleDateTime values use.
    Run("insert into ControlNumber (Control_Number,Status,Date_Time) values ('K-1',0,1.0)");
    Run("insert into ControlNumber (Control_Number,Status,Date_Time) values ('K-2',1,2.0)");

    struct Query {
        const char* sql;
        size_t rows;
    };
    // The texts keep the stores' variations: "Select" in capitals, "select*" without a space, a
    // number written 4.000000 that must match the stored 4, and a bare table name, which the data
    // set opens as the whole table.
    const Query queries[] = {
        {"select * from SpecDetails where Specification='RevE'", 2},
        {"Select * from SpecDetails where Specification='RevE'", 2},
        {"select * from OpticalSpec where OpticalIndex=1", 1},
        {"select* from ReporterSpec where ReporterIndex=1", 1},
        {"select * from ClassifySpec where ClassifyIndex=1", 1},
        {"select * from FluidicsSpec where FluidicsIndex=1", 1},
        {"select * from FluidicsSpec where carryoverMinPercentCutoffValue=4.000000", 1},
        {"select ControlNumber from NewControlKitTbl where ControlNumber='0123'", 1},
        {"select * from NewControlKitTbl where ControlNumber='0123'", 1},
        {"select * from NewControlKitTbl order by AddDateTime DESC", 2},
        {"select * from ValidationResults order by Date_Time DESC", 1},
        {"select * from ValidationResults order by Date_Time ASC", 1},
        {"select * from ControlNumber where Control_Number='K-1'", 1},
        {"select * from ControlNumber where Status=0", 1},
        {"select * from ControlNumber order by Date_Time DESC", 2},
        {"GeneralInfoTbl", 0},
    };
    // ASSERT_NO_THROW ends the test if a query text cannot be opened, since the count that follows
    // would mean nothing.
    for (const Query& query : queries) {
        SCOPED_TRACE(query.sql);
        CKXTblDataSet rows(m_db);
        size_t count = 0;
        ASSERT_NO_THROW(rows.Open(query.sql));
        while (!rows.IsEndOfFile()) {
            ++count;
            rows.MoveNext();
        }
        EXPECT_EQ(query.rows, count);
    }
    // Expecting "0123" rather than "123" checks that the leading zero survives, so the column is
    // stored as text.
    EXPECT_EQ("0123",
              Value("select * from NewControlKitTbl order by AddDateTime DESC", "ControlNumber"))
        << "newest first, and a control number stays text";

    // The statements of a control number's rename, of a state change and of a kit deletion.
    Run("update NewControlKitTbl SET State = 0 where ControlNumber='9999991'");
    // The rename keeps the child always attached: the new kit 0124 is added first, the result row
    // is moved to it, and only then is 0123 deleted, once nothing refers to it.
    Run(insertControl, {"0124", "RevE", COleDateTime(39002.5), COleDateTime::Null(), 1L});
    Run("update ValidationResults SET ControlNumber = '0124' where ControlNumber = '0123'");
    // "Delete *" is accepted as well as "Delete from" on the next line.
    Run("Delete * from NewControlKitTbl where ControlNumber = '0123'");
    Run("Delete from ControlNumber where Control_Number='K-2'");

    EXPECT_EQ("0",
              Value("select State from NewControlKitTbl where ControlNumber='9999991'", "State"));
    EXPECT_EQ("0124", Value("select * from ValidationResults", "ControlNumber"));
    // Only the renamed kit and the untouched one remain, in the order they were added.
    EXPECT_EQ((std::vector<std::string>{"9999991", "0124"}),
              ReadColumn(m_db, "NewControlKitTbl", "ControlNumber"));
    EXPECT_EQ((std::vector<std::string>{"K-1"}),
              ReadColumn(m_db, "ControlNumber", "Control_Number"));
    // The foreign keys of the create texts hold.
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] {
        // Refused because the ValidationResults row now refers to 0124.
        m_db.ExecuteSqlCommand("Delete * from NewControlKitTbl where ControlNumber = '0124'");
    });
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] {
        // No ValidationResults row has Date_Time 1.0, so the results row has no parent.
        m_db.ExecuteSqlCommand("insert into OpticalResults (Date_Time) values (?)",
                               {COleDateTime(1.0)});
    });
    EXPECT_EQ("ok", IntegrityCheck(m_db));
}

TEST_F(JetDialectTest, OlderLayoutsUpgradeInTheStoresOrder) {
    // Older layouts: each lacks what its upgrade adds.
    const std::vector<CString> olderLayouts = {
        LoadModuleString(IDS_CREATE_OPTICAL_SPEC_TBL),
        "Create Table ReporterSpec(ReporterIndex Integer Constraint RS_Index PRIMARY KEY,"
        "SlopeRangeMinVal  double,SlopeRangeHighVal double,DynamicRangeLowVal double,"
        "DynamicRangeHighVal double,LinearityMinCutOff double,sensitivityMaxCutOff double,"
        "accuracyPercentMinCutOff double,expectedValForBlank double,expectedValForWellOne double,"
        "expectedValForWellTwo double,expectedValForWellThree double,expectedValForWellFour "
        "double,expectedValForWellFive double)",
        "Create Table ClassifySpec(ClassifyIndex Integer Constraint NCS_Index PRIMARY KEY,"
        "precentMinCutoffRegion34 double,precentMinCutoffRegion38 double,precentMinCutoffRegion54 "
        "double,precentMinCutoffRegion73 double,precentMinCutoffRegion77 double)",
        LoadModuleString(IDS_CREATE_FLUIDICS_SPEC_TBL),
        LoadModuleString(IDS_CREATE_SPECIFICATIONS_TBL),
        "Create Table ControlKitTbl(ControlNumber string Constraint CK_Index PRIMARY KEY,"
        "AddDateTime DateTime,State long,IndexInOpticalTable long,IndexInReporterTable long,"
        "IndexInClassifyTable long,IndexInFluidicsTable long)",
        "Create Table ValidationResults(Date_Time DateTime  Constraint CI_Index PRIMARY KEY,"
        "OperatorName string,SerialNumber string,ControlNumber string,Type long,"
        "CONSTRAINT vr1 FOREIGN KEY (ControlNumber) REFERENCES ControlKitTbl(ControlNumber))",
        "Create Table OpticalResults(Date_Time DateTime Constraint OR_Index PRIMARY KEY ,DDMedian "
        "Double,CL1Median Double,CL2Median Double,RP1Median Double,CL1CVVal Double,CL2CVVal "
        "Double,RP1CVVal Double,Result integer,PMTVoltage double,RP1TargetVal double,"
        "DDMedianInRange integer,CL1MedianInRange integer,CL2MedianInRange integer,"
        "RP1MedianInRange integer,CL1CVValInRange integer,CL2CVVaInRange  integer,"
        "RP1CVValInRange integer,ResultStr string,CONSTRAINT Or1 FOREIGN KEY (Date_Time) "
        "REFERENCES ValidationResults(Date_Time))",
        "Create Table ReporterResults(Date_Time DateTime  Constraint RR_Index PRIMARY KEY,"
        "SlopeRangeVal  double,ResultStr string,DynamicRangeVal double,LinearityCutOffVal double,"
        "sensitivityCutOffVal double,accuracyMinCutOff double,BlankWell double,FirstWell double,"
        "SecondWell double,ThirdWell double,FourthWell double,FifthWell double,Result integer,"
        "PMTVoltage double,RP1TargetVal double,SlopeValInRange integer,DynamicRangeInRange "
        "integer,LinearityCutOffValInRange integer,sensitivityCutOffValInRange integer,"
        "accuracyMinCutOffInRange integer,CONSTRAINT rr1 FOREIGN KEY (Date_Time) REFERENCES "
        "ValidationResults(Date_Time))",
        "Create Table ClassifyResults(Date_Time DateTime Constraint CR_Index PRIMARY KEY,"
        "Region34PercentVal double,Region38PercentVal double,Region54PercentVal double,"
        "Region73PercentVal double,Region77PercentVal double,Result integer,Region34ValInRange "
        "integer,Region38ValInRange integer,Region54ValInRange integer,Region73ValInRange "
        "integer,Region77ValInRange integer,PMTVoltage double,RP1TargetVal double,DDEfficiency "
        "double,ResultStr string,CONSTRAINT cr1 FOREIGN KEY (Date_Time) REFERENCES "
        "ValidationResults(Date_Time))",
        "Create Table FluidicsResults(Date_Time DateTime Constraint FR_Index PRIMARY KEY,"
        "enumResult integer,carryoverPercentVal  double,regionEventsForWellOne integer,"
        "regionEventsForWellTwo integer,PMTVoltage double,RP1TargetVal double,Result string,"
        "CONSTRAINT fd1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))",
    };
    // Created in the order listed, each parent before the tables that refer to it.
    for (const CString& create : olderLayouts) {
        Run(create);
    }
    // The current kit table is created next to the old one because the upgrade's new constraint
    // vr2 points at it.
    CString newControlKit;
    newControlKit.Format(LoadModuleString(IDS_CREATE_NEW_CONTROL_KIT_TBL).GetString(),
                         "NewControlKitTbl");
    Run(newControlKit);

    Run("insert into ReporterSpec (ReporterIndex,expectedValForBlank) values (1,0)");
    Run("insert into ClassifySpec (ClassifyIndex,precentMinCutoffRegion34) values (1,80)");
    // Kit 0123 is needed in the old table for constraint vr1, and in the new table for vr2 once
    // the upgrade moves the reference.
    Run("insert into ControlKitTbl (ControlNumber,AddDateTime,State) values ('0123',39000,1)");
    // A null COleDateTime bound into a string column stores a null Specification.
    Run("insert into NewControlKitTbl (ControlNumber,Specification,State) values ('0123',?,0)",
        {COleDateTime::Null()});
    // Positional values fill the old layout's five columns: Date_Time 1.5, OperatorName,
    // SerialNumber, ControlNumber 0123 and Type 4.
    Run("insert into ValidationResults values (1.5,'op','SN-1','0123',4)");
    // Each results table gets one child of the 1.5 row, so changing ValidationResults must keep
    // these references valid.
    Run("insert into OpticalResults (Date_Time,DDMedian) values (1.5,5600)");
    Run("insert into ReporterResults (Date_Time,BlankWell,FifthWell) values (1.5,4,370)");
    Run("insert into ClassifyResults (Date_Time,Region34PercentVal) values (1.5,96)");
    Run("insert into FluidicsResults (Date_Time,enumResult) values (1.5,1)");

    // The upgrades, in order, as the stores write them.
    const char* const upgrades[] = {
        "Alter table ReporterSpec add column expectedValForWellSix double,Thershold double",
        "update ReporterSpec SET expectedValForWellSix = -1",
        "update ReporterSpec SET Thershold = 23.000000",
        "Alter table ClassifySpec add column percentMinDDEfficiency double",
        "update ClassifySpec SET percentMinDDEfficiency = 75.000000",
        "Alter table ClassifySpec add column BeadARegion string",
        "update ClassifySpec SET BeadARegion = 34",
        "Alter table ClassifySpec add column BeadBRegion string",
        "update ClassifySpec SET BeadBRegion = 38",
        "Alter table ClassifySpec add column BeadCRegion string",
        "update ClassifySpec SET BeadCRegion = 54",
        "Alter table ClassifySpec add column BeadDRegion string",
        "update ClassifySpec SET BeadDRegion = 73",
        "Alter table ClassifySpec add column BeadERegion string",
        "update ClassifySpec SET BeadERegion = 77",
        "Alter table ValidationResults add column RP1PMTType long",
        "update ValidationResults SET RP1PMTType = 1",
        "Alter table ValidationResults drop constraint vr1",
        "Alter table ValidationResults add constraint vr2 FOREIGN KEY (ControlNumber) REFERENCES "
        "NewControlKitTbl(ControlNumber)",
        "Alter table ValidationResults add column Specification string,Software_Version "
        "string,AccessLevel string",
        "update ValidationResults SET Specification = 'Spec 3.0'",
        "update ValidationResults SET AccessLevel = 'Unrestricted'",
        "Alter table ValidationResults add column CFRStatus long",
        "update ValidationResults SET CFRStatus = 0",
        "Alter table ValidationResults add column Control_Expiration_Date DateTime,"
        "ExpirationDateValid long,DisplayControlNumber string,DateStoredInGMT long",
        "Alter table OpticalResults add column ResultsPass long",
        "update OpticalResults SET ResultsPass = 2",
        "Alter table ReporterResults add column SixthWell double",
        "Alter table ReporterResults add column ResultsValid long,ResultsPass long,Thershold "
        "double,SensitivityValid long,ThersholdInRange long,ThersholdValid long",
        "Alter table ClassifyResults add column BeadARegion string",
        "update ClassifyResults SET BeadARegion = 34",
        "Alter table ClassifyResults add column BeadBRegion string",
        "update ClassifyResults SET BeadBRegion = 38",
        "Alter table ClassifyResults add column BeadCRegion string",
        "update ClassifyResults SET BeadCRegion = 54",
        "Alter table ClassifyResults add column BeadDRegion string",
        "update ClassifyResults SET BeadDRegion = 73",
        "Alter table ClassifyResults add column BeadERegion string",
        "update ClassifyResults SET BeadERegion = 77",
        "Alter table ClassifyResults add column ResultsPass long",
        "update ClassifyResults SET ResultsPass = 2",
        "Alter table FluidicsResults add column ResultsPass long",
        "update FluidicsResults SET ResultsPass = 2",
    };
    // Run keeps going after a failed upgrade, so the column and value checks below report every
    // upgrade that went wrong.
    for (const char* upgrade : upgrades) {
        Run(upgrade);
    }
    // The row-by-row part of the ValidationResults upgrade, through the data set.
    {
        long valid = 1;
        long gmt = 1;
        CString display;
        CString controlNumber;
        COleDateTime expiration;
        CKXTblDataSet rows(m_db);
        rows.BindLongData("ExpirationDateValid", valid);
        rows.BindStringData("DisplayControlNumber", display);
        // ControlNumber is bound only to be read, so each row's DisplayControlNumber can copy it.
        rows.BindStringData("ControlNumber", controlNumber);
        rows.BindDateTime("Control_Expiration_Date", expiration);
        rows.BindLongData("DateStoredInGMT", gmt);
        rows.Open("ValidationResults");
        while (!rows.IsEndOfFile()) {
            // All values are set before UpdateCurrentRecord on every pass, so no row keeps the
            // previous row's values. The expiration 2.0 is read back as "2" below.
            expiration = COleDateTime(2.0);
            gmt = 0;
            valid = 0;
            display = controlNumber;
            EXPECT_TRUE(rows.UpdateCurrentRecord());
            rows.MoveNext();
        }
    }

    // Each upgraded table now has the columns of its current create text.
    CKXDatabase current;
    // A second database built from the current create texts gives the column sets the upgraded
    // tables must match.
    current.Open(PathOf("current.mdb"), "", "", false);
    for (const CString& create : CurrentCreateTexts()) {
        current.ExecuteSqlCommand(create);
    }
    for (const char* table : {"ReporterSpec", "ClassifySpec", "ValidationResults", "OpticalResults",
                              "ReporterResults", "ClassifyResults", "FluidicsResults"}) {
        // Both sides are sorted names, so only the set of columns is compared, not their order or
        // types.
        EXPECT_EQ(ColumnsOf(current, table), ColumnsOf(m_db, table)) << table;
    }

    // Old rows carry the values the upgrades gave them.
    EXPECT_EQ("23", Value("select * from ReporterSpec", "Thershold"));
    EXPECT_EQ("-1", Value("select * from ReporterSpec", "expectedValForWellSix"));
    EXPECT_EQ("75", Value("select* from ClassifySpec", "percentMinDDEfficiency"));
    // The number 77 written into a string column is stored as text, as the typeof check shows.
    EXPECT_EQ("text", Value("select typeof(BeadERegion) as t from ClassifySpec", "t"));
    EXPECT_EQ("77", Value("select * from ClassifySpec", "BeadERegion"));
    // The old row's own values survive the constraint change and the added columns.
    EXPECT_EQ("0123", Value("select * from ValidationResults", "ControlNumber"));
    EXPECT_EQ("0123", Value("select * from ValidationResults", "DisplayControlNumber"));
    EXPECT_EQ("Spec 3.0", Value("select * from ValidationResults", "Specification"));
    EXPECT_EQ("1", Value("select * from ValidationResults", "RP1PMTType"));
    EXPECT_EQ("2", Value("select * from ValidationResults", "Control_Expiration_Date"));
    EXPECT_EQ("2", Value("select * from OpticalResults", "ResultsPass"));
    EXPECT_EQ("34", Value("select * from ClassifyResults", "BeadARegion"));
    EXPECT_EQ("2", Value("select * from FluidicsResults", "ResultsPass"));
    EXPECT_EQ("5600", Value("select * from OpticalResults", "DDMedian"));

    // vr1 is gone, vr2 holds, and the children of the rebuilt table still find their row.
    Run("insert into NewControlKitTbl (ControlNumber,State) values ('0200',1)");
    Run("insert into ValidationResults (Date_Time,ControlNumber) values (2.5,'0200')");
    // 0999 is in neither kit table, so vr2 refuses the row.
    ExpectComError(DB_E_INTEGRITYVIOLATION, [&] {
        m_db.ExecuteSqlCommand(
            "insert into ValidationResults (Date_Time,ControlNumber) values "
            "(3.5,'0999')");
    });
    EXPECT_TRUE(ReadColumn(m_db, "PRAGMA foreign_key_check", "table").empty());
    EXPECT_EQ("ok", IntegrityCheck(m_db));
}

TEST_F(JetDialectTest, ConstraintChangesRefusedWholeWhenTheyCannotHold) {
    Run("Create Table P(Id long Constraint P_Index PRIMARY KEY)");
    Run("Create Table C(Id long,Parent long,CONSTRAINT c1 FOREIGN KEY (Parent) REFERENCES P(Id))");
    Run("insert into P values (1)");
    Run("insert into C values (10,1)");
    Run("Alter table C drop constraint c1");
    // After dropping c1, a row whose Parent 2 has no P row is accepted.
    Run("insert into C values (11,2)");  // no parent, and now allowed

    // Adding c2 cannot hold while row 11 has no parent. The error names the constraint so the
    // description can be checked for "c2".
    const std::string description = ExpectComError(DB_E_INTEGRITYVIOLATION, [&] {
        m_db.ExecuteSqlCommand(
            "Alter table C add constraint c2 FOREIGN KEY (Parent) REFERENCES "
            "P(Id)");
    });
    EXPECT_NE(std::string::npos, description.find("c2")) << description;
    // Nothing changed: both rows, and no constraint.
    EXPECT_EQ((std::vector<std::string>{"10", "11"}), ReadColumn(m_db, "C", "Id"));
    // Parent 3 has no row in P. Its insert working proves that c2 was not added.
    Run("insert into C values (12,3)");

    // An unknown constraint name is a command error, not an integrity violation.
    ExpectComError(DB_E_ERRORSINCOMMAND,
                   [&] { m_db.ExecuteSqlCommand("Alter table C drop constraint nosuch"); });
    // Several columns in one ALTER TABLE go in whole or not at all.
    ExpectComError(DB_E_ERRORSINCOMMAND, [&] {
        // Parent already exists, so the whole statement fails and A1, listed before it, is not
        // added either.
        m_db.ExecuteSqlCommand("Alter table C add column A1 long,Parent double");
    });
    CKXTblDataSet rows(m_db);
    rows.Open("C");
    // The check reads the table's columns through a fresh data set after the refused ALTER.
    EXPECT_FALSE(rows.IsColumnExists("A1"));
}

}  // namespace
