// Procedure results on a real validation database: what each result code stores, how rows
// read back as display results judged by today's specification, upgrades of old tables, and
// retrieval of one run or of every run of a procedure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/BuiltInSpecs.h"

namespace fs = std::filesystem;

namespace {

// RevE high: every value inside its range; the RP1 median is outside the low range.
COpticalRunInfo PassingOptics(int code = COpticalRunInfo::eOpticalCompleted) {
    // The code is cast from an int, so tests can pass codes outside the enumeration, such as 17,
    // and see how they are stored.
    return COpticalRunInfo(static_cast<COpticalRunInfo::eOpticalResult>(code), 5600, 3700, 3900,
                           16800, 4.2, 5.1, 6.3, 612.5, 17000);
}

CReporterRunInfo PassingReporter(int code = CReporterRunInfo::eReporterCompleted) {
    // The blank and six bead medians; the blank of 5 is what the failing case changes.
    return CReporterRunInfo(static_cast<CReporterRunInfo::eReporterResult>(code),
                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000);
}

CClassifyRunInfo PassingClassify(int code = CClassifyRunInfo::eClassifyCompleted) {
    // Five bead regions with their efficiencies, plus a DD efficiency of 85.0.
    return CClassifyRunInfo(static_cast<CClassifyRunInfo::eClassifyResult>(code),
                            {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}}, 85.0,
                            612.5, 17000);
}

CFluidicsRunInfo PassingFluidics(int code = CFluidicsRunInfo::eFluidicsCompleted) {
    // Counts of 2000 and 10 give the completed run's carryover; the failing case raises the second
    // count to 100.
    return CFluidicsRunInfo(2000, 10, static_cast<CFluidicsRunInfo::eFluidicsResult>(code), 612.5,
                            17000);
}

// Each test uses a new database file in its own directory and the built-in RevE specification,
// split into its low and high sets.
class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep directories of concurrent processes and different
        // tests apart; remove_all clears leftovers from an aborted run.
        m_dir = fs::temp_directory_path() /
                ("kxv-results-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = (m_dir / "KXValidationData.mdb").c_str();
        m_manager = std::make_unique<CKXVDataManager>(m_path, false, true);
        BuildBuiltInSpec("RevE", m_low, m_high);
    }
    void TearDown() override {
        m_manager.reset();
        fs::remove_all(m_dir);
    }

    // A run at day + seconds, of control number 9999991 under RevE.
    CValidationInput Input(int seconds, int targetType = 1, bool gmt = true) const {
        const CKXValidationInputInfo info(
            "Operator", "Unrestricted", false, "SN-1", "4.0",
            static_cast<CKXValidationInputInfo::enumRP1TargetType>(targetType), nullptr);
        // The last argument says whether the run is stored in UTC; the target type is passed
        // through as an int so tests can use values beyond the named ones, such as 7.
        return CValidationInput(4, info, COleDateTime(46000.0 + seconds / 86400.0), "9999991",
                                "RevE", COleDateTime(2008, 10, 15, 0, 0, 0), false, gmt);
    }

    // Runs a statement on the file beside the data manager's connection.
    void Sql(const char* sql) {
        // A separate connection to the same file, opened with the password the data manager's
        // databases use.
        CKXDatabase database;
        database.Open(m_path, "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        database.ExecuteSqlCommand(sql);
    }
    long Count(const char* sql) {
        CKXDatabase database;
        database.Open(m_path, "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        // The query must name its count column "n". n starts at -1, which no count can equal, so a
        // value that is never bound fails the check.
        long n = -1;
        CKXTblDataSet rows(database);
        rows.BindLongData("n", n);
        rows.Open(sql);
        return n;
    }
    void Reopen() {
        // The old manager is released before the new one opens the same file; opening it again is
        // what runs the table upgrades.
        m_manager.reset();
        m_manager = std::make_unique<CKXVDataManager>(m_path, false, true);
    }

    struct Run {
        std::unique_ptr<CValidationInput> input;
        std::unique_ptr<COpticsDisplayResult> optics;
        std::unique_ptr<CReporterDisplayResult> reporter;
        std::unique_ptr<CClassifyDisplayResult> classify;
        std::unique_ptr<CFluidicsDisplayResult> fluidics;
    };
    // Reads back the run stored at the input's date-time into a new set of results.
    Run Read(const CValidationInput& input) const {
        Run run;
        m_manager->GetValidationResults(input.GetValidationDateTime(), run.input, run.optics,
                                        run.reporter, run.classify, run.fluidics);
        return run;
    }

    fs::path m_dir;
    CString m_path;
    std::unique_ptr<CKXVDataManager> m_manager;
    std::unique_ptr<CValidationSpecSet> m_low, m_high;
};

struct Expected {
    int code;
    // true swaps in values outside the specification while keeping the completed code.
    bool failValues;  // make a completed run fail its checks
    const char* text;
    // 1 for a stored pass and 0 for a fail.
    long passState;
};

template <typename Display>
void ExpectStored(const Display* display, const Expected& c) {
    ASSERT_NE(display, nullptr) << c.code;
    EXPECT_EQ(display->GetResult(), c.text) << c.code;
    // passed starts as the opposite of the expected state, so the final check proves that
    // GetPassFailStatus wrote it rather than leaving it as it was.
    bool passed = !c.passState;
    EXPECT_TRUE(display->GetPassFailStatus(passed)) << c.code;
    EXPECT_EQ(passed, c.passState == 1) << c.code;
}

}  // namespace

TEST_F(ResultsTest, OpticsStoresTheTextAndPassStateOfEveryResultCode) {
    // Codes 0 and 17 are not known result codes and are stored as "Aborted". The failing row keeps
    // code 1 but uses a DD median of 4700, below the high range.
    const Expected cases[] = {
        {1, false, "Passed", 1},
        {1, true, "Failed", 0},
        {2, false, "Aborted - Low beads in Optics 1 well", 0},
        {3, false, "Aborted - Low beads in Optics 2 well", 0},
        {4, false, "Canceled", 0},
        {5, false, "Not Performed", 0},
        {0, false, "Aborted", 0},
        {17, false, "Aborted", 0},
    };
    // Incremented before each case, so every case is stored as its own run at a new key.
    int seconds = 0;
    for (const Expected& c : cases) {
        const CValidationInput input = Input(++seconds);
        COpticalRunInfo run = PassingOptics(c.code);
        if (c.failValues) {
            run = COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 4700, 3700, 3900, 16800, 4.2,
                                  5.1, 6.3, 612.5, 17000);
        }
        ASSERT_TRUE(
            m_manager->AddOpticalResults(input, COptValidator(*m_high->GetOpticsSpecData(), run)));
        ExpectStored(Read(input).optics.get(), c);
    }
    // One ValidationResults row per run, and a second result of a run is refused.
    EXPECT_EQ(Count("select count(*) as n from ValidationResults"), 8);
    EXPECT_FALSE(m_manager->AddOpticalResults(
        Input(1), COptValidator(*m_high->GetOpticsSpecData(), PassingOptics(4))));
    EXPECT_EQ(Read(Input(1)).optics->GetResult(), "Passed");
}

TEST_F(ResultsTest, ReporterStoresTheTextAndPassStateOfEveryResultCode) {
    // Codes 2 to 8 name the blank well and wells 1 to 6; 42 is unknown and reads as "Aborted". The
    // failing row raises the blank median from 5 to 25.
    const Expected cases[] = {
        {1, false, "Passed", 1},
        {1, true, "Failed", 0},
        {2, false, "Aborted - Low beads in Reporter B well", 0},
        {3, false, "Aborted - Low beads in Reporter 1 well", 0},
        {4, false, "Aborted - Low beads in Reporter 2 well", 0},
        {5, false, "Aborted - Low beads in Reporter 3 well", 0},
        {6, false, "Aborted - Low beads in Reporter 4 well", 0},
        {7, false, "Aborted - Low beads in Reporter 5 well", 0},
        {8, false, "Aborted - Low beads in Reporter 6 well", 0},
        {9, false, "Canceled", 0},
        {10, false, "Not Performed", 0},
        {0, false, "Aborted", 0},
        {42, false, "Aborted", 0},
    };
    int seconds = 0;
    for (const Expected& c : cases) {
        const CValidationInput input = Input(++seconds);
        CReporterRunInfo run = PassingReporter(c.code);
        if (c.failValues) {
            run = CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                   {25, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000);
        }
        ASSERT_TRUE(m_manager->AddReporterResults(
            input, CRptValidator(*m_high->GetReporterSpecData(), run)));
        ExpectStored(Read(input).reporter.get(), c);
    }
}

TEST_F(ResultsTest, ClassifyStoresTheTextAndPassStateOfEveryResultCode) {
    // The failing row lowers region 40's efficiency to 78.5; 13 is an unknown code.
    const Expected cases[] = {
        {1, false, "Passed", 1},
        {1, true, "Failed", 0},
        {2, false, "Aborted - Low Beads in Classify A well", 0},
        {3, false, "Aborted - Low Beads in Classify B well", 0},
        {4, false, "Aborted - Low Beads in Classify C well", 0},
        {5, false, "Aborted - Low Beads in Classify D well", 0},
        {6, false, "Aborted - Low Beads in Classify E well", 0},
        {7, false, "Canceled", 0},
        {8, false, "Not Performed", 0},
        {0, false, "Aborted", 0},
        {13, false, "Aborted", 0},
    };
    int seconds = 0;
    for (const Expected& c : cases) {
        const CValidationInput input = Input(++seconds);
        CClassifyRunInfo run = PassingClassify(c.code);
        if (c.failValues) {
            run = CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                   {{1, 96.0}, {4, 95.5}, {40, 78.5}, {54, 92.0}, {100, 91.2}},
                                   85.0, 612.5, 17000);
        }
        ASSERT_TRUE(m_manager->AddClassifyResults(
            input, CClassifyValidator(*m_high->GetClassifySpecData(), run)));
        ExpectStored(Read(input).classify.get(), c);
    }
}

TEST_F(ResultsTest, FluidicsStoresTheTextAndPassStateOfEveryResultCode) {
    // The failing row raises the second count from 10 to 100. Unlike the other procedures, the
    // unknown code 7 is stored with empty text.
    const Expected cases[] = {
        {1, false, "Passed", 1},
        {1, true, "Failed", 0},
        {2, false, "Aborted - Low beads in Fluidics 1 well", 0},
        {3, false, "Canceled", 0},
        {4, false, "Not Performed", 0},
        {0, false, "Aborted", 0},
        {7, false, "", 0},  // a code this module does not know has no text
    };
    int seconds = 0;
    for (const Expected& c : cases) {
        const CValidationInput input = Input(++seconds);
        CFluidicsRunInfo run = PassingFluidics(c.code);
        if (c.failValues) {
            run = CFluidicsRunInfo(2000, 100, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000);
        }
        ASSERT_TRUE(m_manager->AddFluidicsResults(
            input, CFluidicsValidator(*m_high->GetFluidicsSpecData(), run)));
        ExpectStored(Read(input).fluidics.get(), c);
    }
    // A canceled run keeps no counts and no carry-over.
    EXPECT_EQ(Count("select count(*) as n from FluidicsResults where Result = 'Canceled' and "
                    "carryoverPercentVal = -1 and regionEventsForWellOne = 0 and "
                    "regionEventsForWellTwo = 0"),
              1);
    // Input(1) is the first case, completed and passing, so its carryover equals the one computed
    // from the run info.
    const Run completed = Read(Input(1));
    EXPECT_DOUBLE_EQ(completed.fluidics->GetCarryOverPercent(),
                     PassingFluidics().GetCarryOverPercent());
}

TEST_F(ResultsTest, ClassifySlotsArePositionalWhateverTheRegions) {
    const CValidationInput input = Input(1);
    // None of these regions matches the column names; each goes to a slot by position. Region 12
    // goes to Region34PercentVal with BeadARegion '12', and region 73 goes to Region77PercentVal
    // with BeadERegion '73'.
    const std::map<int, double> regions{{12, 91}, {34, 92}, {38, 93}, {54, 94}, {73, 95}};
    ASSERT_TRUE(m_manager->AddClassifyResults(
        input, CClassifyValidator(*m_high->GetClassifySpecData(),
                                  CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted, regions,
                                                   85, 612.5, 17000))));
    EXPECT_EQ(Count("select count(*) as n from ClassifyResults where Region34PercentVal = 91 and "
                    "BeadARegion = '12' and Region77PercentVal = 95 and BeadERegion = '73'"),
              1);
    const Run run = Read(input);
    // Reading back restores the original regions, not the column names.
    EXPECT_EQ(run.classify->GetClassifyRunInfo().GetRegionEfficiencyValues(), regions);
    EXPECT_DOUBLE_EQ(run.classify->GetClassifyBeadAEfficiencyValue(), 91);
}

TEST_F(ResultsTest, VerdictsFollowTheSpecificationOfTheRunsTargetNotTheStoredColumns) {
    // The same optics values under the high target (type 1) and under others (low set).
    for (int target : {1, 0, 7}) {
        const CValidationInput input = Input(target + 1, target);
        ASSERT_TRUE(m_manager->AddOpticalResults(
            input, COptValidator(*m_high->GetOpticsSpecData(), PassingOptics())));
    }
    // Stored verdicts that say otherwise are not read back.
    Sql("update OpticalResults set DDMedianInRange = 0, RP1MedianInRange = 0");
    // Target 1 is judged by the high set, where all the values pass.
    EXPECT_TRUE(Read(Input(2, 1)).optics->IsRP1MedianWithinSpec());
    EXPECT_TRUE(Read(Input(2, 1)).optics->IsDDMedianWithinSpec());
    // Targets 0 and 7 are judged by the low set, where RP1 median 16800 is far above 3260 to 4231.
    EXPECT_FALSE(Read(Input(1, 0)).optics->IsRP1MedianWithinSpec());  // 16800 above 3260-4231
    EXPECT_FALSE(Read(Input(8, 7)).optics->IsRP1MedianWithinSpec());
}

TEST_F(ResultsTest, ARunWithSomeProceduresLeavesTheOtherOutputsAsTheyWere) {
    const CValidationInput input = Input(1);
    m_manager->AddOpticalResults(input,
                                 COptValidator(*m_high->GetOpticsSpecData(), PassingOptics()));
    m_manager->AddFluidicsResults(
        input, CFluidicsValidator(*m_high->GetFluidicsSpecData(), PassingFluidics()));

    // A reporter result is put in place beforehand; since the run has no reporter row,
    // GetValidationResults must leave it where it is.
    Run run;
    const CReporterResults emptyRecord;
    run.reporter = std::make_unique<CReporterDisplayResult>(
        Input(99), emptyRecord, CRptValidator(*m_high->GetReporterSpecData(), PassingReporter()));
    const CReporterDisplayResult* before = run.reporter.get();
    m_manager->GetValidationResults(input.GetValidationDateTime(), run.input, run.optics,
                                    run.reporter, run.classify, run.fluidics);
    ASSERT_NE(run.input, nullptr);
    EXPECT_EQ(run.input->GetControlNumber(), "9999991");
    EXPECT_NE(run.optics, nullptr);
    EXPECT_NE(run.fluidics, nullptr);
    // The same object, not a replacement, shows the output was left untouched.
    EXPECT_EQ(run.reporter.get(), before);
    // The run has no classify row, so classify is not set.
    EXPECT_EQ(run.classify, nullptr);

    // A date-time without a run changes nothing.
    Run none;
    // No run is stored at this key, so every output stays null.
    m_manager->GetValidationResults(COleDateTime(1.0), none.input, none.optics, none.reporter,
                                    none.classify, none.fluidics);
    EXPECT_EQ(none.input, nullptr);
}

TEST_F(ResultsTest, AllResultsOfAProcedureComeOldestFirstOnePerRun) {
    // Stored out of order, at 30, 10 and then 20 seconds, to show that reads come back oldest
    // first.
    for (int seconds : {30, 10, 20}) {
        m_manager->AddOpticalResults(Input(seconds),
                                     COptValidator(*m_high->GetOpticsSpecData(), PassingOptics()));
    }
    m_manager->AddReporterResults(Input(10),
                                  CRptValidator(*m_high->GetReporterSpecData(), PassingReporter()));
    std::vector<COpticsDisplayResult> optics;
    m_manager->GetOpticalResults(optics);
    ASSERT_EQ(optics.size(), 3u);
    EXPECT_EQ(optics[0].GetActualDateTime(), Input(10).GetValidationDateTime());
    EXPECT_EQ(optics[2].GetActualDateTime(), Input(30).GetValidationDateTime());
    std::vector<CReporterDisplayResult> reporter;
    m_manager->GetReporterResults(reporter);
    EXPECT_EQ(reporter.size(), 1u);
    // Pre-filled with two entries; after the call the vector is empty, so results replace its
    // contents rather than being appended.
    std::vector<CClassifyDisplayResult> classify(
        2, CClassifyDisplayResult(
               Input(1), CClassifyResults(),
               CClassifyValidator(*m_high->GetClassifySpecData(), PassingClassify())));
    m_manager->GetClassifyResults(classify);
    EXPECT_TRUE(classify.empty());
}

TEST_F(ResultsTest, UpgradedRowsHaveNoVerdictAndTheReporterShowsItsSensitivity) {
    const CValidationInput input = Input(1);
    // The optics result also creates the run's ValidationResults row, which the old tables below
    // reference through foreign keys.
    m_manager->AddOpticalResults(input,
                                 COptValidator(*m_high->GetOpticsSpecData(), PassingOptics()));
    // The manager is released first, so the tables can be dropped and rebuilt without the manager
    // holding the file.
    m_manager.reset();
    // The result tables as they were before verdicts, wells six, thresholds and bead regions.
    Sql("drop table OpticalResults");
    Sql("drop table ReporterResults");
    Sql("drop table ClassifyResults");
    Sql("drop table FluidicsResults");
    Sql("Create Table OpticalResults(Date_Time DateTime Constraint OR_Index PRIMARY KEY ,"
        "DDMedian Double,CL1Median Double,CL2Median Double,RP1Median Double,CL1CVVal Double,"
        "CL2CVVal Double,RP1CVVal Double,Result integer,PMTVoltage double,RP1TargetVal double,"
        "DDMedianInRange integer,CL1MedianInRange integer,CL2MedianInRange integer,"
        "RP1MedianInRange integer,CL1CVValInRange integer,CL2CVVaInRange  integer,"
        "RP1CVValInRange integer,ResultStr string,CONSTRAINT Or1 FOREIGN KEY (Date_Time) "
        "REFERENCES ValidationResults(Date_Time))");
    Sql("Create Table ReporterResults(Date_Time DateTime  Constraint RR_Index PRIMARY KEY,"
        "SlopeRangeVal  double,ResultStr string,DynamicRangeVal double,LinearityCutOffVal double,"
        "sensitivityCutOffVal double,accuracyMinCutOff double,BlankWell double,FirstWell double,"
        "SecondWell double,ThirdWell double,FourthWell double,FifthWell double,Result integer,"
        "PMTVoltage double,RP1TargetVal double,SlopeValInRange integer,DynamicRangeInRange "
        "integer,LinearityCutOffValInRange integer,sensitivityCutOffValInRange integer,"
        "accuracyMinCutOffInRange integer,CONSTRAINT rr1 FOREIGN KEY (Date_Time) REFERENCES "
        "ValidationResults(Date_Time))");
    Sql("Create Table ClassifyResults(Date_Time DateTime Constraint CR_Index PRIMARY KEY,"
        "Region34PercentVal double,Region38PercentVal double,Region54PercentVal double,"
        "Region73PercentVal double,Region77PercentVal double,Result integer,Region34ValInRange "
        "integer,Region38ValInRange integer,Region54ValInRange integer,Region73ValInRange "
        "integer,Region77ValInRange integer,PMTVoltage double,RP1TargetVal double,DDEfficiency "
        "double,ResultStr string,CONSTRAINT cr1 FOREIGN KEY (Date_Time) REFERENCES "
        "ValidationResults(Date_Time))");
    Sql("Create Table FluidicsResults(Date_Time DateTime Constraint FR_Index PRIMARY KEY,"
        "enumResult integer,carryoverPercentVal  double,regionEventsForWellOne integer,"
        "regionEventsForWellTwo integer,PMTVoltage double,RP1TargetVal double,Result string,"
        "CONSTRAINT fd1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))");
    // %.17g writes enough digits to reproduce the double exactly, so the inserted key equals the
    // run's key read back from ValidationResults.
    const double when = input.GetValidationDateTime().m_dt;
    CString sql;
    sql.Format(
        "insert into OpticalResults values (%.17g, 5600, 3700, 3900, 16800, 4.2, 5.1, 6.3,"
        " 1, 612.5, 17000, 1, 1, 1, 1, 1, 1, 1, 'Passed')",
        when);
    Sql(sql);
    sql.Format(
        "insert into ReporterResults values (%.17g, 36.8, 'Passed', 3.26, 0.9997, 150, "
        "98.6, 4, 38, 75, 185, 370, 760, 1, 612.5, 17000, 1, 1, 1, 1, 1)",
        when);
    Sql(sql);
    sql.Format(
        "insert into ClassifyResults values (%.17g, 91, 92, 93, 94, 95, 1, 1, 1, 1, 1, 1,"
        " 612.5, 17000, 85, 'Passed')",
        when);
    Sql(sql);
    sql.Format(
        "insert into FluidicsResults values (%.17g, 1, 0.5, 2000, 10, 612.5, 17000, "
        "'Passed')",
        when);
    Sql(sql);

    // Opening once upgrades the old tables; opening again must leave the upgraded rows as they
    // are.
    Reopen();
    Reopen();  // the upgrades run once
    const Run run = Read(input);
    bool passed = true;
    ASSERT_NE(run.optics, nullptr);
    // Upgraded rows carry no verdict, so GetPassFailStatus returns false for each procedure and
    // leaves passed untouched.
    EXPECT_FALSE(run.optics->GetPassFailStatus(passed));
    ASSERT_NE(run.reporter, nullptr);
    EXPECT_FALSE(run.reporter->GetPassFailStatus(passed));
    EXPECT_TRUE(run.reporter->IsSensitivityStatValid());
    EXPECT_TRUE(run.reporter->IsReporterDataValid());
    // The old sensitivityCutOffVal of 150 is what the reporter shows as its threshold.
    EXPECT_DOUBLE_EQ(run.reporter->GetSensitivityThershold(), 150);
    EXPECT_EQ(run.reporter->GetSensitivityThersholdString(), "150");
    ASSERT_NE(run.classify, nullptr);
    EXPECT_FALSE(run.classify->GetPassFailStatus(passed));
    // The old fixed columns map back to regions 34, 38, 54, 73 and 77.
    EXPECT_EQ(run.classify->GetClassifyRunInfo().GetRegionEfficiencyValues(),
              (std::map<int, double>{{34, 91}, {38, 92}, {54, 93}, {73, 94}, {77, 95}}));
    ASSERT_NE(run.fluidics, nullptr);
    EXPECT_FALSE(run.fluidics->GetPassFailStatus(passed));
    EXPECT_TRUE(passed);  // left as it was
    // The upgrade adds a sixth well of -1, a threshold marked not valid, and a pass state of 2 for
    // an unknown verdict.
    EXPECT_EQ(Count("select count(*) as n from ReporterResults where SixthWell = -1 and "
                    "ThersholdValid = 0 and ResultsPass = 2"),
              1);
}

TEST(ReporterDisplayTest, DisplayStringsSayNAForInvalidDataAndOverlongTexts) {
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    const CKXValidationInputInfo info("Op", "Unrestricted", false, "SN", "4.0",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    const CValidationInput input(1, info, COleDateTime(46000.0), "9999991", "RevE", COleDateTime(),
                                 true, true);
    const CRptValidator validator(*high->GetReporterSpecData(), PassingReporter());
    // Builds a display result whose first flag, valid, and dynamic range vary per case; the other
    // figures are fixed.
    auto display = [&](bool valid, double dynamicRange) {
        const CReporterResults::Figure figure{dynamicRange, true};
        return CReporterDisplayResult(
            input,
            CReporterResults(valid, false, {159.634, true}, {0.99971, true}, figure, {1e308, false},
                             {98.6463, true}, {4, true}, "Passed", 1, PassingReporter()),
            validator);
    };
    struct Case {
        bool valid;
        double dynamicRange;
        const char* expected;
    };
    // A value is shown with two decimals unless its text runs longer than ten characters.
    // "1234567.89" has ten and is shown; "12345678.90" has eleven and becomes "NA". Invalid data
    // gives "NA" too.
    const Case cases[] = {
        {true, 4.2109, "4.21"},
        {true, 1234567.89, "1234567.89"},
        {true, 12345678.9, "NA"},  // eleven characters
        {false, 4.2109, "NA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display(c.valid, c.dynamicRange).GetDynamicRangeString(), c.expected)
            << c.dynamicRange;
    }
    const CReporterDisplayResult shown = display(true, 4.2);
    // Slope and accuracy are shown with two decimals and linearity with three, so 0.99971 rounds
    // to "1.000".
    EXPECT_EQ(shown.GetSlopeDisplayString(), "159.63");
    EXPECT_EQ(shown.GetLinearityString(), "1.000");
    EXPECT_EQ(shown.GetAccuracyString(), "98.65");
    EXPECT_EQ(shown.GetSensitivityThersholdString(), "4");  // the threshold: sensitivity not kept
    const CReporterDisplayResult invalid = display(false, 4.2);
    // When the data is invalid, every reporter display string reads "NA".
    for (const CString& text :
         {invalid.GetSlopeDisplayString(), invalid.GetLinearityString(),
          invalid.GetAccuracyString(), invalid.GetSensitivityThersholdString()}) {
        EXPECT_EQ(text, "NA");
    }
}

TEST(ReporterDisplayTest, SlopeOfSpec30HasFourDecimals) {
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("Spec 3.0", low, high);
    const CKXValidationInputInfo info("Op", "", false, "SN", "",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    const CValidationInput input(1, info, COleDateTime(46000.0), "1", "Spec 3.0", COleDateTime(),
                                 true, true);
    const CReporterDisplayResult display(
        input,
        CReporterResults(true, false, {0.06789, true}, {}, {}, {}, {}, {}, "Passed", 1,
                         PassingReporter()),
        CRptValidator(*high->GetReporterSpecData(), PassingReporter()));
    // Under "Spec 3.0" the slope has four decimals, so 0.06789 rounds to "0.0679".
    EXPECT_EQ(display.GetSlopeDisplayString(), "0.0679");
}

TEST(ResultsRetrievalTest, SensitivityIsAValidMeasurementOnlyForSpec30) {
    // Only the exact name "Spec 3.0" counts; the match is case-sensitive, and an empty name does
    // not count.
    EXPECT_TRUE(CKXVDataManager::IsSensitivityValidMeasurement("Spec 3.0"));
    EXPECT_FALSE(CKXVDataManager::IsSensitivityValidMeasurement("spec 3.0"));
    EXPECT_FALSE(CKXVDataManager::IsSensitivityValidMeasurement(""));
    EXPECT_FALSE(CKXVDataManager::IsSensitivityValidMeasurement("RevE"));
}
