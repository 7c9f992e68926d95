// This module's string table: every text that the module shows to the operator, stores as a
// result text or executes as a table definition, by the ids of ResourceIds.h.
// One entry per line, texts exactly as the module has always used them (typos included).
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

// Built once, on the first call, as a function-local static, and the same table is returned on
// every later call. Some texts are printf-style formats whose %s or %d callers fill in. The result
// texts are stored with procedure results, and the table definitions are executed as written, so
// editing any text changes the stored data or the tables created, not just what the operator sees.
const CStringTable& GetModuleStringTable() {
    // clang-format off
    static const CStringTable table({
        // Variant tag texts of a specification (low and high RP1 target).
        {IDS_SPEC_TYPE_LOW, "Low"},
        {IDS_SPEC_TYPE_HIGH, "High"},

        // Messages of the validation manager after each procedure.
        {IDS_OPTICS_LOW_BEADS1_CONTINUE, "Kaxon Manager has detected a problem with low bead number in Optics Bead 1.\n\nSelect OK to continue to the next validation procedure.\n\nSelect Cancel to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS1_ABORT, "Kaxon Manager has detected a problem with low bead number in Optics Bead 1.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS2_CONTINUE, "Kaxon Manager has detected a problem with low bead number in Optics Bead 2.\n\nSelect OK to continue to the next validation procedure.\n\nSelect Cancel to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_LOW_BEADS2_ABORT, "Kaxon Manager has detected a problem with low bead number in Optics Bead 2.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Optics validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_OPTICS_COMPLETED, "Optics validation completed.\nClick OK to view results."},
        {IDS_ALL_VALIDATIONS_COMPLETED, "Optical, Fluidics, Reporter, Classify Validation procedures are completed.\nClick OK to view results."},
        {IDS_CLASSIFY_COMPLETED, "Classify validation completed.\nClick OK to view results."},
        {IDS_CLASSIFY_LOW_BEADS_ABORT, "Kaxon Manager has detected a problem with low bead number in Classify Bead %s.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Classify validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_FLUIDICS_COMPLETED, "Fluidics Validation completed.\nPlease click OK to view results."},
        {IDS_FLUIDICS_LOW_BEADS_CONTINUE, "Kaxon Manager has detected a problem with low bead number in Fluidics Bead 1.\n\nSelect OK to continue to the next validation procedure.\n\nSelect Cancel to abort, vortex each bottle, reload TRV plate and repeat Fluidics validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_FLUIDICS_LOW_BEADS_ABORT, "Kaxon Manager has detected a problem with low bead number in Fluidics Bead 1.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Fluidics Validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_COMPLETED, "Reporter validation completed.\nClick OK to view results."},
        {IDS_REPORTER_LOW_BEADS_BLANK_ABORT, "Kaxon Manager has detected a problem with low bead number in Reporter Bead B.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_WELL_ABORT, "Kaxon Manager has detected a problem with low bead number in Reporter Bead %d.\n\nSelect OK to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_BLANK_CONTINUE, "Kaxon Manager has detected a problem with low bead number in Reporter Bead B.\n\nSelect OK to continue to the next validation procedure.\n\nSelect Cancel to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},
        {IDS_REPORTER_LOW_BEADS_WELL_CONTINUE, "Kaxon Manager has detected a problem with low bead number in Reporter Bead %d.\n\nSelect OK to continue to the next validation procedure.\n\nSelect Cancel to abort, vortex each bottle, reload TRV plate and repeat Reporter validation.\n\nNOTE:  If this message appears again, please contact technical support for assistance."},

        // Messages of the validation selection dialog.
        {IDS_ENTER_USER_NAME, "Please enter user name"},
        {IDS_SELECT_CONTROL_NUMBER, "A control number should be selected for validation from the above box.\nControl numbers can be added to the above box by activating Control numbers through \"Activate/Deactivate...\" button option."},
        {IDS_CONTROL_EXPIRED_CONTINUE, "Expiration date for the selected control number is either expired or not valid.\n\nDo you still want to continue with validation?"},

        // Message of the control number (Add/Remove) dialog.
        {IDS_AT_LEAST_ONE_CONTROL_NUMBER, "Cannot proceed.\n\nAt least one control number must be selected."},

        // Result texts stored with each procedure result (ResultStr, or Result for fluidics).
        {IDS_RESULT_PASSED, "Passed"},
        {IDS_RESULT_FAILED, "Failed"},
        {IDS_RESULT_ABORTED, "Aborted"},
        {IDS_RESULT_CANCELED, "Canceled"},
        {IDS_RESULT_NOT_PERFORMED, "Not Performed"},
        {IDS_RESULT_OPTICS_LOW_BEADS1, "Aborted - Low beads in Optics 1 well"},
        {IDS_RESULT_OPTICS_LOW_BEADS2, "Aborted - Low beads in Optics 2 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_BLANK, "Aborted - Low beads in Reporter B well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL1, "Aborted - Low beads in Reporter 1 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL2, "Aborted - Low beads in Reporter 2 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL3, "Aborted - Low beads in Reporter 3 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL4, "Aborted - Low beads in Reporter 4 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL5, "Aborted - Low beads in Reporter 5 well"},
        {IDS_RESULT_REPORTER_LOW_BEADS_WELL6, "Aborted - Low beads in Reporter 6 well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_A, "Aborted - Low Beads in Classify A well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_B, "Aborted - Low Beads in Classify B well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_C, "Aborted - Low Beads in Classify C well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_D, "Aborted - Low Beads in Classify D well"},
        {IDS_RESULT_CLASSIFY_LOW_BEADS_E, "Aborted - Low Beads in Classify E well"},
        {IDS_RESULT_FLUIDICS_LOW_BEADS1, "Aborted - Low beads in Fluidics 1 well"},

        // Table definitions of the specification store.
        {IDS_CREATE_SPECIFICATIONS_TBL, "Create Table Specifications(Specification string Constraint SP1_Index PRIMARY KEY)"},
        {IDS_CREATE_SPEC_DETAILS_TBL, "Create Table SpecDetails(Specification string,SpecType Integer,SpecTypeString string,IndexInOpticalTable  integer,IndexInReporterTable integer,IndexInClassifyTable integer,IndexInFluidicsTable integer,CONSTRAINT SD_Index PRIMARY KEY(Specification,SpecType),CONSTRAINT SD1 FOREIGN KEY(Specification) REFERENCES Specifications(Specification),CONSTRAINT SD2 FOREIGN KEY (IndexInOpticalTable) REFERENCES OpticalSpec(OpticalIndex),CONSTRAINT SD3  FOREIGN KEY (IndexInReporterTable) REFERENCES ReporterSpec(ReporterIndex),CONSTRAINT SD4  FOREIGN KEY (IndexInClassifyTable) REFERENCES ClassifySpec(ClassifyIndex),CONSTRAINT SD5 FOREIGN KEY(IndexInFluidicsTable) REFERENCES FluidicsSpec(FluidicsIndex))"},
        {IDS_CREATE_OPTICAL_SPEC_TBL, "Create Table OpticalSpec(OpticalIndex Integer Constraint PK_Index PRIMARY KEY,DDMedianLowVal Double,DDMedianHighVal Double,CL1MedianLowVal Double,CL1MedianHighVal Double,CL2MedianLowVal Double,CL2MedianHighVal Double,RP1MedianLowVal Double,RP1MedainHighVal Double,CL1CVLowVal Double,CL1CVHighVal Double,CL2CVLowVal Double,CL2CVHighVal Double,RP1CVLowVal Double,RP1CVHigVal Double)"},
        {IDS_CREATE_REPORTER_SPEC_TBL, "Create Table ReporterSpec(ReporterIndex Integer Constraint RS_Index PRIMARY KEY,SlopeRangeMinVal  double,SlopeRangeHighVal double,Thershold double,DynamicRangeLowVal double,DynamicRangeHighVal double,LinearityMinCutOff double,sensitivityMaxCutOff double,accuracyPercentMinCutOff double,expectedValForBlank double,expectedValForWellOne double,expectedValForWellTwo double,expectedValForWellThree double,expectedValForWellFour double,expectedValForWellFive double,expectedValForWellSix double)"},
        {IDS_CREATE_CLASSIFY_SPEC_TBL, "Create Table ClassifySpec(ClassifyIndex Integer Constraint NCS_Index PRIMARY KEY,precentMinCutoffRegion34 double,precentMinCutoffRegion38 double,precentMinCutoffRegion54 double,precentMinCutoffRegion73 double,precentMinCutoffRegion77 double,percentMinDDEfficiency double,BeadARegion string,BeadBRegion string,BeadCRegion string,BeadDRegion string,BeadERegion string)"},
        {IDS_CREATE_FLUIDICS_SPEC_TBL, "Create Table FluidicsSpec(FluidicsIndex Integer Constraint FS_Index PRIMARY KEY, carryoverMinPercentCutoffValue double)"},

        // Table definitions of the validation database.
        {IDS_CREATE_GENERAL_INFO_TBL, "Create Table GeneralInfoTbl(KXDBIdentifier string Constraint GT_Index PRIMARY KEY,KXDBVersion string)"},
        {IDS_CREATE_NEW_CONTROL_KIT_TBL, "Create Table %s(ControlNumber string Constraint OR_Index PRIMARY KEY,Specification string,AddDateTime DateTime,Expiration_Date DateTime,State long,CONSTRAINT NCT1 FOREIGN KEY(Specification) REFERENCES Specifications(Specification))"},
        {IDS_CREATE_VALIDATION_RESULTS_TBL, "Create Table ValidationResults(Date_Time DateTime  Constraint CI_Index PRIMARY KEY,OperatorName string,SerialNumber string,ControlNumber string,Specification string,Control_Expiration_Date DateTime,AccessLevel string,CFRStatus long,Software_Version string,Type long,RP1PMTType long,ExpirationDateValid long,DisplayControlNumber string,DateStoredInGMT long,CONSTRAINT vr1 FOREIGN KEY (ControlNumber) REFERENCES NewControlKitTbl(ControlNumber))"},
        {IDS_CREATE_OPTICAL_RESULTS_TBL, "Create Table OpticalResults(Date_Time DateTime Constraint OR_Index PRIMARY KEY ,DDMedian Double,CL1Median Double,CL2Median Double,RP1Median Double,CL1CVVal Double,CL2CVVal Double,RP1CVVal Double,Result integer,PMTVoltage double,RP1TargetVal double,DDMedianInRange integer,CL1MedianInRange integer,CL2MedianInRange integer,RP1MedianInRange integer,CL1CVValInRange integer,CL2CVVaInRange  integer,RP1CVValInRange integer,ResultStr string,ResultsPass long,CONSTRAINT Or1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_REPORTER_RESULTS_TBL, "Create Table ReporterResults(Date_Time DateTime  Constraint RR_Index PRIMARY KEY,SlopeRangeVal  double,ResultStr string,DynamicRangeVal double,LinearityCutOffVal double,sensitivityCutOffVal double,accuracyMinCutOff double,BlankWell double,FirstWell double,SecondWell double,ThirdWell double,FourthWell double,FifthWell double,SixthWell double,Result integer,PMTVoltage double,RP1TargetVal double,SlopeValInRange integer,DynamicRangeInRange integer,LinearityCutOffValInRange integer,sensitivityCutOffValInRange integer,accuracyMinCutOffInRange integer,ResultsValid long,ResultsPass long,Thershold double,SensitivityValid long,ThersholdInRange long,ThersholdValid long,CONSTRAINT rr1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_CLASSIFY_RESULTS_TBL, "Create Table ClassifyResults(Date_Time DateTime Constraint CR_Index PRIMARY KEY,Region34PercentVal double,Region38PercentVal double,Region54PercentVal double,Region73PercentVal double,Region77PercentVal double,Result integer,Region34ValInRange integer,Region38ValInRange integer,Region54ValInRange integer,Region73ValInRange integer,Region77ValInRange integer,PMTVoltage double,RP1TargetVal double,DDEfficiency double,ResultStr string,ResultsPass long,BeadARegion string,BeadBRegion string,BeadCRegion string,BeadDRegion string,BeadERegion string,CONSTRAINT cr1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},
        {IDS_CREATE_FLUIDICS_RESULTS_TBL, "Create Table FluidicsResults(Date_Time DateTime Constraint FR_Index PRIMARY KEY,enumResult integer,carryoverPercentVal  double,regionEventsForWellOne integer,regionEventsForWellTwo integer,PMTVoltage double,RP1TargetVal double,Result string,ResultsPass long,CONSTRAINT fd1 FOREIGN KEY (Date_Time) REFERENCES ValidationResults(Date_Time))"},

        // Queries of the kit utility: a row by its text key (table, key column, value).
        {IDS_SELECT_BY_TEXT_KEY, "select * from %s where %s='%s'"},

        // Column headers of the validation results dialog's lists.
        {IDS_COLUMN_PARAMETER, "Parameter"},
        {IDS_COLUMN_SPECIFICATION, "Specification"},
        {IDS_COLUMN_MEASURED_VALUE, "Measured Value"},
        {IDS_COLUMN_REGION, "Region"},
        {IDS_COLUMN_BEAD, "Bead"},
        {IDS_COLUMN_MEDIAN_CHANNEL, "Median Channel"},

        // Messages of the validation report.
        {IDS_VALIDATION_REPORT_FAILED, "Unable to generate the validation report. "},
        {IDS_INVALID_TEMPLATE_SIGNATURE, "Invalid Excel template signature!"},
        {IDS_INVALID_REPORT_WORKSHEET_INDEX, "Invalid report worksheet index!"},
        {IDS_INVALID_DATA_WORKSHEET_INDEX, "Invalid data worksheet index!"},
        {IDS_INVALID_GENERAL_INFO_LOCATION, "Invalid general info cell location!"},
        {IDS_INVALID_OPTICAL_LOCATION, "Invalid optical validation cell location!"},
        {IDS_INVALID_CLASSIFY_LOCATION, "Invalid classify cell location!"},
        {IDS_INVALID_REPORTER_LOCATION, "Invalid reporter validation cell location!"},
        {IDS_INVALID_REPORTER_BEAD_LOCATION, "Invalid reporter bead cell location!"},
        {IDS_INVALID_FLUIDICS_LOCATION, "Invalid fluidics cell location!"},

        // Messages of the control kit reports.
        {IDS_PRODUCT_INSERT_REPORT_FAILED, "Unable to generate the validation report."},
        {IDS_ALL_CONTROLS_REPORT_FAILED, "Unable to generate the excel report."},
        {IDS_INVALID_TEMPLATE_FILE, "Invalid Excel template file!"},
        {IDS_UNKNOWN_EXCEPTION, "unknown exception"},
    });
    // clang-format on
    return table;
}
