// Ids of this module's string table. The numbers are those of the module's resources, which
// stored data and hosts rely on; texts without a number of their own start at 5000.
#pragma once

// Variant tag texts of a specification (low and high RP1 target).
constexpr unsigned IDS_SPEC_TYPE_LOW = 1067;   // "Low"
constexpr unsigned IDS_SPEC_TYPE_HIGH = 1062;  // "High"

// Messages of the validation manager after each procedure. "_CONTINUE" texts offer OK to go
// on with the next procedure (all mode), "_ABORT" texts only announce the abort.
constexpr unsigned IDS_OPTICS_LOW_BEADS1_CONTINUE = 1094;
constexpr unsigned IDS_OPTICS_LOW_BEADS1_ABORT = 1096;
constexpr unsigned IDS_OPTICS_LOW_BEADS2_CONTINUE = 1098;
constexpr unsigned IDS_OPTICS_LOW_BEADS2_ABORT = 1101;
constexpr unsigned IDS_OPTICS_COMPLETED = 1103;
constexpr unsigned IDS_ALL_VALIDATIONS_COMPLETED = 1130;
constexpr unsigned IDS_CLASSIFY_COMPLETED = 1132;
constexpr unsigned IDS_CLASSIFY_LOW_BEADS_ABORT = 1133;  // %s: bead letter A to E
constexpr unsigned IDS_FLUIDICS_COMPLETED = 1134;
constexpr unsigned IDS_FLUIDICS_LOW_BEADS_CONTINUE = 1135;
constexpr unsigned IDS_FLUIDICS_LOW_BEADS_ABORT = 1136;
constexpr unsigned IDS_REPORTER_COMPLETED = 1137;
constexpr unsigned IDS_REPORTER_LOW_BEADS_BLANK_ABORT = 1138;
constexpr unsigned IDS_REPORTER_LOW_BEADS_WELL_ABORT = 1139;  // %d: well 1 to 6
constexpr unsigned IDS_REPORTER_LOW_BEADS_BLANK_CONTINUE = 1140;
constexpr unsigned IDS_REPORTER_LOW_BEADS_WELL_CONTINUE = 1141;  // %d: well 1 to 6

// Messages of the validation selection dialog.
constexpr unsigned IDS_ENTER_USER_NAME = 1087;
constexpr unsigned IDS_SELECT_CONTROL_NUMBER = 1088;
constexpr unsigned IDS_CONTROL_EXPIRED_CONTINUE = 1003;

// Message of the control number (Add/Remove) dialog.
constexpr unsigned IDS_AT_LEAST_ONE_CONTROL_NUMBER = 224;

// Result texts stored with each procedure result (ResultStr, or Result for fluidics).
constexpr unsigned IDS_RESULT_PASSED = 1028;
constexpr unsigned IDS_RESULT_FAILED = 223;
constexpr unsigned IDS_RESULT_ABORTED = 1035;
constexpr unsigned IDS_RESULT_CANCELED = 1034;
constexpr unsigned IDS_RESULT_NOT_PERFORMED = 1025;
constexpr unsigned IDS_RESULT_OPTICS_LOW_BEADS1 = 1031;
constexpr unsigned IDS_RESULT_OPTICS_LOW_BEADS2 = 1033;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_BLANK = 1050;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL1 = 1170;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL2 = 1171;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL3 = 1172;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL4 = 1051;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL5 = 1052;
constexpr unsigned IDS_RESULT_REPORTER_LOW_BEADS_WELL6 = 225;
constexpr unsigned IDS_RESULT_CLASSIFY_LOW_BEADS_A = 1064;
constexpr unsigned IDS_RESULT_CLASSIFY_LOW_BEADS_B = 1066;
constexpr unsigned IDS_RESULT_CLASSIFY_LOW_BEADS_C = 1071;
constexpr unsigned IDS_RESULT_CLASSIFY_LOW_BEADS_D = 1073;
constexpr unsigned IDS_RESULT_CLASSIFY_LOW_BEADS_E = 1075;
constexpr unsigned IDS_RESULT_FLUIDICS_LOW_BEADS1 = 1077;

// Table definitions of the specification store.
constexpr unsigned IDS_CREATE_SPECIFICATIONS_TBL = 1044;
constexpr unsigned IDS_CREATE_SPEC_DETAILS_TBL = 1041;
constexpr unsigned IDS_CREATE_OPTICAL_SPEC_TBL = 1037;
constexpr unsigned IDS_CREATE_REPORTER_SPEC_TBL = 1038;
constexpr unsigned IDS_CREATE_CLASSIFY_SPEC_TBL = 1039;
constexpr unsigned IDS_CREATE_FLUIDICS_SPEC_TBL = 1040;

// Table definitions of the validation database.
constexpr unsigned IDS_CREATE_GENERAL_INFO_TBL = 1045;
constexpr unsigned IDS_CREATE_NEW_CONTROL_KIT_TBL = 1036;  // %s: the table name
constexpr unsigned IDS_CREATE_VALIDATION_RESULTS_TBL = 1090;
constexpr unsigned IDS_CREATE_OPTICAL_RESULTS_TBL = 1081;
constexpr unsigned IDS_CREATE_REPORTER_RESULTS_TBL = 1083;
constexpr unsigned IDS_CREATE_CLASSIFY_RESULTS_TBL = 1092;
constexpr unsigned IDS_CREATE_FLUIDICS_RESULTS_TBL = 1085;

// Queries of the kit utility: a row by its text key (table, key column, value).
constexpr unsigned IDS_SELECT_BY_TEXT_KEY = 1043;

// Column headers of the validation results dialog's lists.
constexpr unsigned IDS_COLUMN_PARAMETER = 5000;
constexpr unsigned IDS_COLUMN_SPECIFICATION = 5001;
constexpr unsigned IDS_COLUMN_MEASURED_VALUE = 5002;
constexpr unsigned IDS_COLUMN_REGION = 5003;
constexpr unsigned IDS_COLUMN_BEAD = 5004;
constexpr unsigned IDS_COLUMN_MEDIAN_CHANNEL = 5005;

// Messages of the validation report. The failure text ends in a blank and is followed
// directly by one of the template check texts.
constexpr unsigned IDS_VALIDATION_REPORT_FAILED = 5100;
constexpr unsigned IDS_INVALID_TEMPLATE_SIGNATURE = 5101;  // also the kit reports' check
constexpr unsigned IDS_INVALID_REPORT_WORKSHEET_INDEX = 5102;
constexpr unsigned IDS_INVALID_DATA_WORKSHEET_INDEX = 5103;
constexpr unsigned IDS_INVALID_GENERAL_INFO_LOCATION = 5104;
constexpr unsigned IDS_INVALID_OPTICAL_LOCATION = 5105;
constexpr unsigned IDS_INVALID_CLASSIFY_LOCATION = 5106;
constexpr unsigned IDS_INVALID_REPORTER_LOCATION = 5107;
constexpr unsigned IDS_INVALID_REPORTER_BEAD_LOCATION = 5108;
constexpr unsigned IDS_INVALID_FLUIDICS_LOCATION = 5109;

// Messages of the control kit reports. Their failure texts have no trailing blank.
constexpr unsigned IDS_PRODUCT_INSERT_REPORT_FAILED = 5200;
constexpr unsigned IDS_ALL_CONTROLS_REPORT_FAILED = 5201;
constexpr unsigned IDS_INVALID_TEMPLATE_FILE = 5202;
constexpr unsigned IDS_UNKNOWN_EXCEPTION = 5203;
