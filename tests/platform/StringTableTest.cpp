// The module's string table: every id holds its exact text, loads under the module's own
// resources while a host's table is current, and the host's table is current again afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace {

// One expected entry of the module table. Keeping the number apart from the constant lets a test
// catch a constant renumbered in ResourceIds.h even when its text still loads under the new id.
struct ExpectedText {
    unsigned id;      // the constant of ResourceIds.h
    unsigned number;  // the resource number that constant must have
    // The exact text as loaded, with real line breaks, and with placeholders such as %s and %d
    // left as written, since the comparison shows loading does no formatting.
    const char* text;
};

// Typed independently of ModuleStrings.cpp, so that a mistyped text on either side shows up.
// Long texts are split where they break naturally.
// clang-format off
const std::vector<ExpectedText>& ExpectedTexts() {
    // Built once on first use and shared by every test below. The list is also the full set of ids
    // the module must hold: ModuleTableHoldsExactlyTheExpectedIds fails for a module string
    // missing here and for an entry here that the module lacks, so a new string needs an entry on
    // both sides.
    static const std::vector<ExpectedText> texts = {
        {IDS_SPEC_TYPE_LOW, 1067, "Low"},
        {IDS_SPEC_TYPE_HIGH, 1062, "High"},

        {IDS_OPTICS_LOW_BEADS1_CONTINUE, 1094,
         "Kaxon Manager has detected a problem with low bead number in Optics Bead 1.\n\n"
         "Select OK to continue to the next validation procedure.\n\n"
         "Select Cancel to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS1_ABORT, 1096,
         "Kaxon Manager has detected a problem with low bead number in Optics Bead 1.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS2_CONTINUE, 1098,
         "Kaxon Manager has detected a problem with low bead number in Optics Bead 2.\n\n"
         "Select OK to continue to the next validation procedure.\n\n"
         "Select Cancel to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS2_ABORT, 1101,
         "Kaxon Manager has detected a problem with low bead number in Optics Bead 2.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_COMPLETED, 1103, "Optics validation completed.\nClick OK to view results."},
        {IDS_ALL_VALIDATIONS_COMPLETED, 1130,
         "Optical, Fluidics, Reporter, Classify Validation procedures are completed.\n"
         "Click OK to view results."},
        {IDS_CLASSIFY_COMPLETED, 1132, "Classify validation completed.\nClick OK to view results."},
        {IDS_CLASSIFY_LOW_BEADS_ABORT, 1133,
         "Kaxon Manager has detected a problem with low bead number in Classify Bead %s.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Classify validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_FLUIDICS_COMPLETED, 1134,
         "Fluidics Validation completed.\nPlease click OK to view results."},
        {IDS_FLUIDICS_LOW_BEADS_CONTINUE, 1135,
         "Kaxon Manager has detected a problem with low bead number in Fluidics Bead 1.\n\n"
         "Select OK to continue to the next validation procedure.\n\n"
         "Select Cancel to abort, vortex each bottle, reload TRV plate and repeat Fluidics validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_FLUIDICS_LOW_BEADS_ABORT, 1136,
         "Kaxon Manager has detected a problem with low bead number in Fluidics Bead 1.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Fluidics Validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_COMPLETED, 1137, "Reporter validation completed.\nClick OK to view results."},
        {IDS_REPORTER_LOW_BEADS_BLANK_ABORT, 1138,
         "Kaxon Manager has detected a problem with low bead number in Reporter Bead B.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_WELL_ABORT, 1139,
         "Kaxon Manager has detected a problem with low bead number in Reporter Bead %d.\n\n"
         "Select OK to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_BLANK_CONTINUE, 1140,
         "Kaxon Manager has detected a problem with low bead number in Reporter Bead B.\n\n"
         "Select OK to continue to the next validation procedure.\n\n"
         "Select Cancel to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_WELL_CONTINUE, 1141,
         "Kaxon Manager has detected a problem with low bead number in Reporter Bead %d.\n\n"
         "Select OK to continue to the next validation procedure.\n\n"
         "Select Cancel to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\n"
         "NOTE:  If this message appears again, please contact technical support for assistance."},

        {IDS_ENTER_USER_NAME, 1087, "Please enter user name"},
        {IDS_SELECT_CONTROL_NUMBER, 1088,
         "A control number should be selected for validation from the above box.\n"
         "Control numbers can be added to the above box by activating Control numbers through "
         "\"Activate/Deactivate...\" button option."},
        {IDS_CONTROL_EXPIRED_CONTINUE, 1003,
         "Expiration date for the selected control number is either expired or not valid.\n\n"
         "Do you still want to continue with validation?"},

        {IDS_AT_LEAST_ONE_CONTROL_NUMBER, 224,
         "Cannot proceed.\n\nAt least one control number must be selected."},

        {IDS_RESULT_PASSED, 1028, "Passed"},
        {IDS_RESULT_FAILED, 223, "Failed"},
        {IDS_RESULT_ABORTED, 1035, "Aborted"},
        {IDS_RESULT_CANCELED, 1034, "Canceled"},
        {IDS_RESULT_NOT_PERFORMED, 1025, "Not Performed"},
        {IDS_RESULT_OPTICS_LOW_BEADS1, 1031, "Aborted - Low beads in Optics 1 well"},
        {IDS_RESULT_OPTICS_LOW_BEADS2, 1033, "Aborted - Low beads in Optics 2 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_BLANK, 1050, "Aborted - Low beads in Reporter B well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL1, 1170, "Aborted - Low beads in Reporter 1 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL2, 1171, "Aborted - Low beads in Reporter 2 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL3, 1172, "Aborted - Low beads in Reporter 3 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL4, 1051, "Aborted - Low beads in Reporter 4 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL5, 1052, "Aborted - Low beads in Reporter 5 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL6, 225, "Aborted - Low beads in Reporter 6 well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_A, 1064, "Aborted - Low Beads in Classify A well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_B, 1066, "Aborted - Low Beads in Classify B well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_C, 1071, "Aborted - Low Beads in Classify C well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_D, 1073, "Aborted - Low Beads in Classify D well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_E, 1075, "Aborted - Low Beads in Classify E well"},
        {IDS_RESULT_FLUIDICS_LOW_BEADS1, 1077, "Aborted - Low beads in Fluidics 1 well"},

        {IDS_CREATE_SPECIFICATIONS_TBL, 1044,
         "Create Table Specifications(Specification string Constraint SP1_Index PRIMARY KEY)"},
        {IDS_CREATE_SPEC_DETAILS_TBL, 1041,
         "Create Table SpecDetails(Specification string,SpecType Integer,SpecTypeString string,"
         "IndexInOpticalTable  integer,IndexInReporterTable integer,IndexInClassifyTable integer,"
         "IndexInFluidicsTable integer,"
         "CONSTRAINT SD_Index PRIMARY KEY(Specification,SpecType),"
         "CONSTRAINT SD1 FOREIGN KEY(Specification) REFERENCES Specifications(Specification),"
         "CONSTRAINT SD2 FOREIGN KEY (IndexInOpticalTable) REFERENCES OpticalSpec(OpticalIndex),"
         "CONSTRAINT SD3  FOREIGN KEY (IndexInReporterTable) REFERENCES ReporterSpec(ReporterIndex),"
         "CONSTRAINT SD4  FOREIGN KEY (IndexInClassifyTable) REFERENCES ClassifySpec(ClassifyIndex),"
         "CONSTRAINT SD5 FOREIGN KEY(IndexInFluidicsTable) REFERENCES FluidicsSpec(FluidicsIndex))"},
        {IDS_CREATE_OPTICAL_SPEC_TBL, 1037,
         "Create Table OpticalSpec(OpticalIndex Integer Constraint PK_Index PRIMARY KEY,"
         "DDMedianLowVal Double,DDMedianHighVal Double,CL1MedianLowVal Double,CL1MedianHighVal Double,"
         "CL2MedianLowVal Double,CL2MedianHighVal Double,RP1MedianLowVal Double,RP1MedainHighVal Double,"
         "CL1CVLowVal Double,CL1CVHighVal Double,CL2CVLowVal Double,CL2CVHighVal Double,"
         "RP1CVLowVal Double,RP1CVHigVal Double)"},
        {IDS_CREATE_REPORTER_SPEC_TBL, 1038,
         "Create Table ReporterSpec(ReporterIndex Integer Constraint RS_Index PRIMARY KEY,"
         "SlopeRangeMinVal  double,SlopeRangeHighVal double,Thershold double,"
         "DynamicRangeLowVal double,DynamicRangeHighVal double,LinearityMinCutOff double,"
         "sensitivityMaxCutOff double,accuracyPercentMinCutOff double,expectedValForBlank double,"
         "expectedValForWellOne double,expectedValForWellTwo double,expectedValForWellThree double,"
         "expectedValForWellFour double,expectedValForWellFive double,expectedValForWellSix double)"},
        {IDS_CREATE_CLASSIFY_SPEC_TBL, 1039,
         "Create Table ClassifySpec(ClassifyIndex Integer Constraint NCS_Index PRIMARY KEY,"
         "precentMinCutoffRegion34 double,precentMinCutoffRegion38 double,"
         "precentMinCutoffRegion54 double,precentMinCutoffRegion73 double,"
         "precentMinCutoffRegion77 double,percentMinDDEfficiency double,"
         "BeadARegion string,BeadBRegion string,BeadCRegion string,BeadDRegion string,"
         "BeadERegion string)"},
        {IDS_CREATE_FLUIDICS_SPEC_TBL, 1040,
         "Create Table FluidicsSpec(FluidicsIndex Integer Constraint FS_Index PRIMARY KEY, "
         "carryoverMinPercentCutoffValue double)"},

        {IDS_CREATE_GENERAL_INFO_TBL, 1045,
         "Create Table GeneralInfoTbl(KXDBIdentifier string Constraint GT_Index PRIMARY KEY,"
         "KXDBVersion string)"},
        {IDS_CREATE_NEW_CONTROL_KIT_TBL, 1036,
         "Create Table %s(ControlNumber string Constraint OR_Index PRIMARY KEY,"
         "Specification string,AddDateTime DateTime,Expiration_Date DateTime,State long,"
         "CONSTRAINT NCT1 FOREIGN KEY(Specification) REFERENCES Specifications(Specification))"},
        {IDS_CREATE_VALIDATION_RESULTS_TBL, 1090,
         "Create Table ValidationResults(Date_Time DateTime  Constraint CI_Index PRIMARY KEY,"
         "OperatorName string,SerialNumber string,ControlNumber string,Specification string,"
         "Control_Expiration_Date DateTime,AccessLevel string,CFRStatus long,"
         "Software_Version string,Type long,RP1PMTType long,ExpirationDateValid long,"
         "DisplayControlNumber string,DateStoredInGMT long,"
         "CONSTRAINT vr1 FOREIGN KEY (ControlNumber) REFERENCES NewControlKitTbl(ControlNumber))"},
        {IDS_CREATE_OPTICAL_RESULTS_TBL, 1081,
         "Create Table OpticalResults(Date_Time DateTime Constraint OR_Index PRIMARY KEY ,"
         "DDMedian Double,CL1Median Double,CL2Median Double,RP1Median Double,"
         "CL1CVVal Double,CL2CVVal Double,RP1CVVal Double,Result integer,PMTVoltage double,"
         "RP1TargetVal double,DDMedianInRange integer,CL1MedianInRange integer,"
         "CL2MedianInRange integer,RP1MedianInRange integer,CL1CVValInRange integer,"
         "CL2CVVaInRange  integer,RP1CVValInRange integer,ResultStr string,ResultsPass long,"
         "CONSTRAINT Or1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_REPORTER_RESULTS_TBL, 1083,
         "Create Table ReporterResults(Date_Time DateTime  Constraint RR_Index PRIMARY KEY,"
         "SlopeRangeVal  double,ResultStr string,DynamicRangeVal double,LinearityCutOffVal double,"
         "sensitivityCutOffVal double,accuracyMinCutOff double,BlankWell double,FirstWell double,"
         "SecondWell double,ThirdWell double,FourthWell double,FifthWell double,SixthWell double,"
         "Result integer,PMTVoltage double,RP1TargetVal double,SlopeValInRange integer,"
         "DynamicRangeInRange integer,LinearityCutOffValInRange integer,"
         "sensitivityCutOffValInRange integer,accuracyMinCutOffInRange integer,"
         "ResultsValid long,ResultsPass long,Thershold double,SensitivityValid long,"
         "ThersholdInRange long,ThersholdValid long,"
         "CONSTRAINT rr1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_CLASSIFY_RESULTS_TBL, 1092,
         "Create Table ClassifyResults(Date_Time DateTime Constraint CR_Index PRIMARY KEY,"
         "Region34PercentVal double,Region38PercentVal double,Region54PercentVal double,"
         "Region73PercentVal double,Region77PercentVal double,Result integer,"
         "Region34ValInRange integer,Region38ValInRange integer,Region54ValInRange integer,"
         "Region73ValInRange integer,Region77ValInRange integer,PMTVoltage double,"
         "RP1TargetVal double,DDEfficiency double,ResultStr string,ResultsPass long,"
         "BeadARegion string,BeadBRegion string,BeadCRegion string,BeadDRegion string,"
         "BeadERegion string,"
         "CONSTRAINT cr1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_FLUIDICS_RESULTS_TBL, 1085,
         "Create Table FluidicsResults(Date_Time DateTime Constraint FR_Index PRIMARY KEY,"
         "enumResult integer,carryoverPercentVal  double,regionEventsForWellOne integer,"
         "regionEventsForWellTwo integer,PMTVoltage double,RP1TargetVal double,Result string,"
         "ResultsPass long,"
         "CONSTRAINT fd1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},

        {IDS_SELECT_BY_TEXT_KEY, 1043, "select * from %s where %s='%s'"},

        {IDS_COLUMN_PARAMETER, 5000, "Parameter"},
        {IDS_COLUMN_SPECIFICATION, 5001, "Specification"},
        {IDS_COLUMN_MEASURED_VALUE, 5002, "Measured Value"},
        {IDS_COLUMN_REGION, 5003, "Region"},
        {IDS_COLUMN_BEAD, 5004, "Bead"},
        {IDS_COLUMN_MEDIAN_CHANNEL, 5005, "Median Channel"},

        {IDS_VALIDATION_REPORT_FAILED, 5100, "Unable to generate the validation report. "},
        {IDS_INVALID_TEMPLATE_SIGNATURE, 5101, "Invalid Excel template signature!"},
        {IDS_INVALID_REPORT_WORKSHEET_INDEX, 5102, "Invalid report worksheet index!"},
        {IDS_INVALID_DATA_WORKSHEET_INDEX, 5103, "Invalid data worksheet index!"},
        {IDS_INVALID_GENERAL_INFO_LOCATION, 5104, "Invalid general info cell location!"},
        {IDS_INVALID_OPTICAL_LOCATION, 5105, "Invalid optical validation cell location!"},
        {IDS_INVALID_CLASSIFY_LOCATION, 5106, "Invalid classify cell location!"},
        {IDS_INVALID_REPORTER_LOCATION, 5107, "Invalid reporter validation cell location!"},
        {IDS_INVALID_REPORTER_BEAD_LOCATION, 5108, "Invalid reporter bead cell location!"},
        {IDS_INVALID_FLUIDICS_LOCATION, 5109, "Invalid fluidics cell location!"},

        {IDS_PRODUCT_INSERT_REPORT_FAILED, 5200, "Unable to generate the validation report."},
        {IDS_ALL_CONTROLS_REPORT_FAILED, 5201, "Unable to generate the excel report."},
        {IDS_INVALID_TEMPLATE_FILE, 5202, "Invalid Excel template file!"},
        {IDS_UNKNOWN_EXCEPTION, 5203, "unknown exception"},
    };
    // Returns a reference to the static list, so each caller walks the same vector without copying
    // it.
    return texts;
}
// clang-format on

// A host application with resources of its own, some under the module's ids.
class StringTableTest : public ::testing::Test {
protected:
    // Makes the host table current and keeps the pointer SetCurrentStringTable returns, which is
    // whatever table was current before.
    void SetUp() override { m_previous = SetCurrentStringTable(&m_host); }
    // Puts the earlier table back, so no test leaves the host table current for the tests that
    // follow, including those below that use no fixture.
    void TearDown() override { SetCurrentStringTable(m_previous); }

    // Four ids the module also owns, each with different text. A load that reads the current table
    // instead of the module's own returns "host ..." text and fails the exact comparison.
    // IDS_RESULT_FAILED is absent here, so a plain load of it fails while the module load
    // succeeds.
    const CStringTable m_host{{{IDS_SPEC_TYPE_LOW, "host low"},
                               {IDS_RESULT_PASSED, "host passed"},
                               {IDS_OPTICS_COMPLETED, "host optics done"},
                               {IDS_CREATE_SPECIFICATIONS_TBL, "host table"}}};
    // Null until SetUp runs; TearDown restores it as is, even when no table was current before.
    const CStringTable* m_previous = nullptr;
};

// The host table stays current through the whole loop, so each load must reach the module's texts
// on its own and leave the host table current afterwards.
TEST_F(StringTableTest, EveryIdLoadsItsExactTextWhileTheHostTableIsCurrent) {
    for (const ExpectedText& expected : ExpectedTexts()) {
        // Labels each failure with its resource number, since every entry runs inside one test.
        SCOPED_TRACE(expected.number);
        // The constant must equal its fixed number, so a renumbered constant fails here even if
        // its text loads.
        EXPECT_EQ(expected.id, expected.number);
        // Compared as std::string, so the whole text must match, every line break, double space
        // and quote included.
        EXPECT_EQ(LoadModuleString(expected.id).str(), std::string(expected.text));
        // Checked after every load, so a load that does not restore the host table is caught at
        // the entry where it happens.
        EXPECT_EQ(GetCurrentStringTable(), &m_host);
    }
}

TEST_F(StringTableTest, PlainLoadReadsTheHostTableAndModuleLoadDoesNot) {
    CString text;
    // A plain LoadString reads whichever table is current, here the host's, so it gets the host
    // text.
    ASSERT_TRUE(text.LoadString(IDS_RESULT_PASSED));
    EXPECT_EQ(text, "host passed");
    // The module load ignores the host's text for the same id.
    EXPECT_EQ(LoadModuleString(IDS_RESULT_PASSED), "Passed");
    // LoadString does not fall back to the module table when the current table lacks an id.
    EXPECT_FALSE(text.LoadString(IDS_RESULT_FAILED));  // the host lacks it
    EXPECT_EQ(LoadModuleString(IDS_RESULT_FAILED), "Failed");
}

// Compares the ids both ways, so the module can neither gain a string the tests do not check nor
// lose one they expect. It reads the module table directly and needs no fixture.
TEST(StringTableContents, ModuleTableHoldsExactlyTheExpectedIds) {
    std::set<unsigned> expectedIds;
    for (const ExpectedText& expected : ExpectedTexts()) {
        // insert returns false for an id already in the set, which catches an id listed twice.
        EXPECT_TRUE(expectedIds.insert(expected.id).second) << "listed twice: " << expected.id;
    }
    std::set<unsigned> moduleIds;
    // Every id the module holds must appear in the expected list.
    for (const auto& entry : GetModuleStringTable().GetEntries()) {
        moduleIds.insert(entry.first);
        EXPECT_EQ(expectedIds.count(entry.first), 1u) << "untested id " << entry.first;
    }
    // Every expected id must also be in the module; the loop above alone would not catch a missing
    // one.
    for (unsigned id : expectedIds) {
        EXPECT_EQ(moduleIds.count(id), 1u) << "missing id " << id;
    }
}

// Texts hold real line breaks and quotes, never the escape sequences they were written with.
TEST(StringTableContents, NoTextHoldsABackslash) {
    // Scans the module's stored entries themselves, whatever their ids.
    for (const auto& entry : GetModuleStringTable().GetEntries()) {
        EXPECT_EQ(entry.second.find('\\'), std::string::npos) << "id " << entry.first;
    }
}

TEST(StringTableContents, UnknownIdLoadsNothing) {
    constexpr unsigned unknownId = 4999;
    // First confirms the module really lacks this id, so the checks below cannot pass by accident.
    ASSERT_EQ(GetModuleStringTable().GetEntries().count(unknownId), 0u);

    // Makes the module table current for this scope, so LoadString below reads the module's table.
    ResourceScope scope;
    CString text("left over");
    // A failed load empties the text instead of keeping its earlier contents.
    EXPECT_FALSE(text.LoadString(unknownId));
    EXPECT_TRUE(text.IsEmpty());
    // The module load of an unknown id also gives empty text rather than an error.
    EXPECT_TRUE(LoadModuleString(unknownId).IsEmpty());
}

// Each ResourceScope makes the module table current while it lives. On exit it restores the table
// that was current when it began, not the first table. Here outer starts with host, the test then
// switches to other, inner starts with other, and innermost starts with the module table.
TEST(ResourceScopeTest, NestedScopesRestoreTheTableCurrentBeforeEach) {
    const CStringTable host{{{IDS_RESULT_PASSED, "host"}}};
    const CStringTable other{{{IDS_RESULT_PASSED, "other"}}};
    // SetCurrentStringTable returns the table it replaces, kept so that it can be restored at the
    // end.
    const CStringTable* const original = SetCurrentStringTable(&host);
    {
        ResourceScope outer;
        EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
        // Switching tables inside outer's scope lets the restores below show which table each
        // scope saved.
        SetCurrentStringTable(&other);  // e.g. a host callback inside the operation
        {
            ResourceScope inner;
            EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
            {
                ResourceScope innermost;
                EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
            }
            // Innermost began with the module table current, so leaving it keeps the module table.
            EXPECT_EQ(GetCurrentStringTable(), &GetModuleStringTable());
        }
        // Inner began while other was current, so other comes back.
        EXPECT_EQ(GetCurrentStringTable(), &other);
    }
    // Outer saved host when it began, so host returns, not other, which was set later inside its
    // scope.
    EXPECT_EQ(GetCurrentStringTable(), &host);
    // Restores whatever was current before this test, so nothing leaks into other tests.
    SetCurrentStringTable(original);
}

}  // namespace
