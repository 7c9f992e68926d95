// The ReporterResults rows. Older rows kept the sensitivity where newer ones keep the
// threshold; SensitivityValid tells which, and the upgrade marks the old rows so.
#include "stores/CReporterResultsTbl.h"

#include <iterator>
#include <vector>

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/ResultTableSupport.h"

namespace {

// The table name is used by every helper; kSixthWell names the column whose presence tells the
// constructor not to upgrade.
constexpr char kTable[] = "ReporterResults";
constexpr char kSixthWell[] = "SixthWell";
// Marks a well with no median or a threshold that was not kept; Add and the upgrade both write it,
// and the upgrade compares against it.
constexpr double kNoWell = -1.0;

struct Row {
    COleDateTime dateTime;
    double slope = 0, dynamicRange = 0, linearity = 0, sensitivity = 0, accuracy = 0;
    double thershold = 0;
    long slopeIn = 0, dynamicRangeIn = 0, linearityIn = 0, sensitivityIn = 0, accuracyIn = 0;
    long thersholdIn = 0;
    // Index 0 is the blank well and 1 to 6 are the wells, in the order of wellColumns in Bind; all
    // start with no median.
    double wells[7] = {kNoWell, kNoWell, kNoWell, kNoWell, kNoWell, kNoWell, kNoWell};
    long result = 0;
    double pmtVoltage = 0, rp1Target = 0;
    long resultsValid = 0, passState = 0, sensitivityValid = 0, thersholdValid = 0;
    CString resultText;

    CReporterResults Record() const;

    void Bind(CKXTblDataSet& rows) {
        // Same order as wells. The sixth entry uses kSixthWell, so the constructor and Bind name
        // the same column.
        static const char* const wellColumns[7] = {"BlankWell", "FirstWell",  "SecondWell",
                                                   "ThirdWell", "FourthWell", "FifthWell",
                                                   kSixthWell};
        rows.ResetData();
        rows.BindDateTime("Date_Time", dateTime);
        rows.BindDoubleData("SlopeRangeVal", slope);
        rows.BindStringData("ResultStr", resultText);
        rows.BindDoubleData("DynamicRangeVal", dynamicRange);
        rows.BindDoubleData("LinearityCutOffVal", linearity);
        rows.BindDoubleData("sensitivityCutOffVal", sensitivity);
        rows.BindDoubleData("accuracyMinCutOff", accuracy);
        for (int i = 0; i < 7; ++i) {
            rows.BindDoubleData(wellColumns[i], wells[i]);
        }
        rows.BindLongData("Result", result);
        rows.BindDoubleData("PMTVoltage", pmtVoltage);
        rows.BindDoubleData("RP1TargetVal", rp1Target);
        rows.BindLongData("SlopeValInRange", slopeIn);
        rows.BindLongData("DynamicRangeInRange", dynamicRangeIn);
        rows.BindLongData("LinearityCutOffValInRange", linearityIn);
        rows.BindLongData("sensitivityCutOffValInRange", sensitivityIn);
        rows.BindLongData("accuracyMinCutOffInRange", accuracyIn);
        rows.BindLongData("ResultsValid", resultsValid);
        rows.BindLongData("ResultsPass", passState);
        rows.BindDoubleData("Thershold", thershold);
        rows.BindLongData("SensitivityValid", sensitivityValid);
        rows.BindLongData("ThersholdInRange", thersholdIn);
        rows.BindLongData("ThersholdValid", thersholdValid);
    }
};

void ResultOf(const CRptValidator& validator, CString& text, long& passState) {
    // Indexed by the result code's offset from eReporterLowBeadsBlank: that code gives the
    // blank-well text, the next code the first well's text, and so on.
    static const unsigned lowBeadTexts[] = {
        IDS_RESULT_REPORTER_LOW_BEADS_BLANK, IDS_RESULT_REPORTER_LOW_BEADS_WELL1,
        IDS_RESULT_REPORTER_LOW_BEADS_WELL2, IDS_RESULT_REPORTER_LOW_BEADS_WELL3,
        IDS_RESULT_REPORTER_LOW_BEADS_WELL4, IDS_RESULT_REPORTER_LOW_BEADS_WELL5,
        IDS_RESULT_REPORTER_LOW_BEADS_WELL6};
    // Starts as failed because only CompletedResult can set another pass state.
    passState = kxv::store::ePassFailed;
    const int code = validator.GetReporterRunInfo().GetResult();
    if (code == CReporterRunInfo::eReporterCompleted) {
        kxv::store::CompletedResult(validator.IsResultsPassed(), text, passState);
    } else if (code >= CReporterRunInfo::eReporterLowBeadsBlank && code <= 8) {
        text = LoadModuleString(lowBeadTexts[code - CReporterRunInfo::eReporterLowBeadsBlank]);
    } else if (code == CReporterRunInfo::eReporterCanceled) {
        text = LoadModuleString(IDS_RESULT_CANCELED);
    } else if (code == CReporterRunInfo::eReporterNotPerformed) {
        text = LoadModuleString(IDS_RESULT_NOT_PERFORMED);
    } else {
        text = LoadModuleString(IDS_RESULT_ABORTED);
    }
}

CReporterResults::Figure FigureOf(double value, long withinSpec) {
    // Only a stored 1 counts as within; 0 or any other value reads as outside.
    return {value, withinSpec == 1};
}

CReporterResults Row::Record() const {
    // The seven wells are rebuilt as a vector in column order, kNoWell entries included. Only a
    // stored 1 in ResultsValid or SensitivityValid reads as true.
    return CReporterResults(
        resultsValid == 1, sensitivityValid == 1, FigureOf(slope, slopeIn),
        FigureOf(linearity, linearityIn), FigureOf(dynamicRange, dynamicRangeIn),
        FigureOf(sensitivity, sensitivityIn), FigureOf(accuracy, accuracyIn),
        FigureOf(thershold, thersholdIn), resultText, passState,
        CReporterRunInfo(static_cast<CReporterRunInfo::eReporterResult>(result),
                         std::vector<double>(std::begin(wells), std::end(wells)), pmtVoltage,
                         rp1Target));
}
}  // namespace

CReporterResultsTbl::CReporterResultsTbl(CKXDatabase* database) : m_database(*database) {
    // Stops unless CreateTableIfMissing returns true and SixthWell is absent. A table that has
    // SixthWell is left as it is, so the upgrade runs only on tables without that column.
    if (!kxv::store::CreateTableIfMissing(m_database, kTable, IDS_CREATE_REPORTER_RESULTS_TBL) ||
        kxv::store::HasColumn(m_database, kTable, kSixthWell)) {
        return;
    }
    // Rows from before the sixth well kept the sensitivity, not the threshold; their data was
    // valid when the five wells all had a median.
    kxv::store::Execute(m_database, "Alter table %s add column %s double", kTable, kSixthWell);
    // The new columns are added before Bind, which binds them, and before the rows are opened.
    kxv::store::Execute(
        m_database, "Alter table %s add column %s long,%s long,%s double,%s long,%s long,%s long",
        kTable, "ResultsValid", "ResultsPass", "Thershold", "SensitivityValid", "ThersholdInRange",
        "ThersholdValid");
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    rows.Open(kTable);
    // Each row is read into the bound fields, changed, and written back with UpdateCurrentRecord.
    // The loop stops at the end or when the cursor is before the first row.
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        // Old rows kept the sensitivity, so each one gets SensitivityValid 1, no threshold
        // (kNoWell, ThersholdValid 0, not in range), no sixth well and no verdict.
        row.sensitivityValid = 1;
        row.thershold = kNoWell;
        row.thersholdValid = 0;
        row.wells[6] = kNoWell;
        row.thersholdIn = 0;
        row.passState = kxv::store::ePassNoVerdict;
        // A row is valid only when the blank and the first five wells all have a median. For
        // example, wells starting 20, 25, -1 give ResultsValid 0.
        row.resultsValid = 1;
        for (int i = 0; i < 6; ++i) {
            if (row.wells[i] == kNoWell) {
                row.resultsValid = 0;
            }
        }
        rows.UpdateCurrentRecord();
    }
}

bool CReporterResultsTbl::Add(const COleDateTime& dateTime, const CRptValidator& validator) {
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    // A true return means the run already has a row; nothing is written.
    if (kxv::store::OpenRunRow(rows, kTable, dateTime)) {
        return false;
    }
    const CReporterRunInfo& run = validator.GetReporterRunInfo();
    row.dateTime = dateTime;
    row.slope = validator.GetSlope();
    row.slopeIn = validator.IsSlopeWithinSpec();
    row.dynamicRange = validator.GetDynamicRange();
    row.dynamicRangeIn = validator.IsDynamicRangeWithinSpec();
    row.linearity = validator.GetLinearityCutOffVal();
    row.linearityIn = validator.IsLinearityWithinSpec();
    row.sensitivity = validator.GetSensitivity();
    row.sensitivityIn = validator.IsSensitivityWithinSpec();
    row.accuracy = validator.GetAccuracy();
    row.accuracyIn = validator.IsAccuracyWithinSpec();
    row.thershold = validator.GetThershold();
    row.thersholdIn = validator.IsThersholdWithinSpec();
    const std::vector<double>& medians = run.GetAllMedianValues();
    // The medians fill the wells in order. With fewer than seven the rest stay kNoWell, so six
    // medians give wells[6] = -1; any medians beyond the seventh are dropped.
    for (size_t i = 0; i < 7; ++i) {
        row.wells[i] = i < medians.size() ? medians[i] : kNoWell;
    }
    row.pmtVoltage = run.GetPMTVoltage();
    row.rp1Target = run.GetRP1TargetVal();
    row.result = run.GetResult();
    row.resultsValid = validator.IsReporterDataValid();
    // New rows keep the threshold, so they get SensitivityValid 0 and ThersholdValid 1, the
    // reverse of what the upgrade writes for old rows.
    row.sensitivityValid = 0;
    row.thersholdValid = 1;
    // Uses the same ResultOf as GetResultText, so the stored and the queried text and pass state
    // agree.
    ResultOf(validator, row.resultText, row.passState);
    return rows.AddNewRecord();
}

bool CReporterResultsTbl::Find(const COleDateTime& dateTime, CReporterResults& result) const {
    // Reads through Row::Record, so the figures and verdicts are those stored with the run.
    return kxv::store::FindRun<Row>(m_database, kTable, dateTime, result);
}

void CReporterResultsTbl::FindAll(
    std::vector<std::pair<COleDateTime, CReporterResults>>& results) const {
    kxv::store::FindAllRuns<Row>(m_database, kTable, results);
}

void CReporterResultsTbl::FindBetween(
    const COleDateTime& from, const COleDateTime& to,
    std::vector<std::pair<COleDateTime, CReporterResults>>& results) const {
    kxv::store::FindRunsBetween<Row>(m_database, kTable, from, to, results);
}

void CReporterResultsTbl::GetResultText(const CRptValidator& validator, CString& text,
                                        long& passState) {
    ResultOf(validator, text, passState);
}
