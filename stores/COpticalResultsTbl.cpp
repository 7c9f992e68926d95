// The OpticalResults rows: measured values with the verdicts of the time, a result text and
// a pass state. The verdict columns are written for other readers; this module judges again.
#include "stores/COpticalResultsTbl.h"

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/ResultTableSupport.h"

namespace {

// The table name is passed to every helper; kResultsPass names the pass-state column that the
// constructor adds to older tables and that Bind binds.
constexpr char kTable[] = "OpticalResults";
constexpr char kResultsPass[] = "ResultsPass";

// Holds one row's columns as plain fields. The FindRun, FindAllRuns and FindRunsBetween templates
// use its Bind and Record, and Add fills it before writing.
struct Row {
    COleDateTime dateTime;
    double dd = 0, cl1 = 0, cl2 = 0, rp1 = 0, cl1CV = 0, cl2CV = 0, rp1CV = 0;
    long result = 0;
    double pmtVoltage = 0, rp1Target = 0;
    long ddIn = 0, cl1In = 0, cl2In = 0, rp1In = 0, cl1CVIn = 0, cl2CVIn = 0, rp1CVIn = 0;
    CString resultText;
    long passState = 0;

    void Bind(CKXTblDataSet& rows) {
        // Each field is bound by reference to its column, so values the data set reads land in
        // these fields, and values set here are what it writes.
        rows.ResetData();
        rows.BindDateTime("Date_Time", dateTime);
        rows.BindDoubleData("DDMedian", dd);
        rows.BindDoubleData("CL1Median", cl1);
        rows.BindDoubleData("CL2Median", cl2);
        rows.BindDoubleData("RP1Median", rp1);
        rows.BindDoubleData("CL1CVVal", cl1CV);
        rows.BindDoubleData("CL2CVVal", cl2CV);
        rows.BindDoubleData("RP1CVVal", rp1CV);
        rows.BindLongData("Result", result);
        rows.BindDoubleData("PMTVoltage", pmtVoltage);
        rows.BindDoubleData("RP1TargetVal", rp1Target);
        rows.BindLongData("DDMedianInRange", ddIn);
        rows.BindLongData("CL1MedianInRange", cl1In);
        rows.BindLongData("CL2MedianInRange", cl2In);
        rows.BindLongData("RP1MedianInRange", rp1In);
        rows.BindLongData("CL1CVValInRange", cl1CVIn);
        rows.BindLongData("CL2CVVaInRange", cl2CVIn);
        rows.BindLongData("RP1CVValInRange", rp1CVIn);
        rows.BindStringData("ResultStr", resultText);
        rows.BindLongData(kResultsPass, passState);
    }

    // Casts the stored Result long back to the enum. The per-value in-range columns are not read
    // here, so the record carries the measured values, the text and the pass state, but not the
    // old per-value verdicts.
    COpticsresults Record() const {
        return COpticsresults(
            resultText, passState,
            COpticalRunInfo(static_cast<COpticalRunInfo::eOpticalResult>(result), dd, cl1, cl2, rp1,
                            cl1CV, cl2CV, rp1CV, pmtVoltage, rp1Target));
    }
};

void ResultOf(const COptValidator& validator, CString& text, long& passState) {
    // Starts as failed because only CompletedResult may set another pass state; every other result
    // keeps ePassFailed with its own text.
    passState = kxv::store::ePassFailed;
    switch (validator.GetOpticalRunInfo().GetResult()) {
        case COpticalRunInfo::eOpticalCompleted:
            kxv::store::CompletedResult(validator.IsResultsPassed(), text, passState);
            return;
        case COpticalRunInfo::eOpticalLowBeads1:
            text = LoadModuleString(IDS_RESULT_OPTICS_LOW_BEADS1);
            return;
        case COpticalRunInfo::eOpticalLowBeads2:
            text = LoadModuleString(IDS_RESULT_OPTICS_LOW_BEADS2);
            return;
        case COpticalRunInfo::eOpticalCanceled:
            text = LoadModuleString(IDS_RESULT_CANCELED);
            return;
        case COpticalRunInfo::eOpticalNotPerformed:
            text = LoadModuleString(IDS_RESULT_NOT_PERFORMED);
            return;
        // Any result not listed above, unknown codes included, is stored as aborted.
        default:
            text = LoadModuleString(IDS_RESULT_ABORTED);
            return;
    }
}

}  // namespace

COpticalResultsTbl::COpticalResultsTbl(CKXDatabase* database) : m_database(*database) {
    // The pass-state column is added only when CreateTableIfMissing returns true and the column is
    // absent, so a table that already has it is left unchanged.
    if (kxv::store::CreateTableIfMissing(m_database, kTable, IDS_CREATE_OPTICAL_RESULTS_TBL) &&
        !kxv::store::HasColumn(m_database, kTable, kResultsPass)) {
        kxv::store::AddPassStateColumn(m_database, kTable, kResultsPass);
    }
}

bool COpticalResultsTbl::Add(const COleDateTime& dateTime, const COptValidator& validator) {
    Row row;
    CKXTblDataSet rows(m_database);
    row.Bind(rows);
    // Bind comes before OpenRunRow so the data set uses these fields. A true return means the run
    // already has a row, and nothing is written.
    if (kxv::store::OpenRunRow(rows, kTable, dateTime)) {
        return false;
    }
    const COpticalRunInfo& run = validator.GetOpticalRunInfo();
    row.dateTime = dateTime;
    row.dd = run.GetDDMedian();
    row.cl1 = run.GetCL1Median();
    row.cl2 = run.GetCL2Median();
    row.rp1 = run.GetRPMedian();
    row.cl1CV = run.GetCL1CVPercentage();
    row.cl2CV = run.GetCL2CVPercentage();
    row.rp1CV = run.GetRP1CVPercentage();
    row.result = run.GetResult();
    row.pmtVoltage = run.GetPMTVolatge();
    row.rp1Target = run.GetRP1TargetVal();
    // Each in-spec bool becomes a long in its verdict column: 1 within, 0 outside.
    row.ddIn = validator.IsDDMedianWithinSpec();
    row.cl1In = validator.IsCL1MedianWithinSpec();
    row.cl2In = validator.IsCL2MedianWithinSpec();
    row.rp1In = validator.IsRP1MedianWithinSpec();
    row.cl1CVIn = validator.IsCL1PercentCVWithinSpec();
    row.cl2CVIn = validator.IsCL2PercentCVWithinSpec();
    row.rp1CVIn = validator.IsRP1PercentCVWithinSpec();
    // The text and pass state come from the same ResultOf that GetResultText uses, so a stored row
    // and a fresh query agree.
    ResultOf(validator, row.resultText, row.passState);
    return rows.AddNewRecord();
}

bool COpticalResultsTbl::Find(const COleDateTime& dateTime, COpticsresults& result) const {
    // FindRun reads through Row::Record, so the result carries the stored values, text and pass
    // state.
    return kxv::store::FindRun<Row>(m_database, kTable, dateTime, result);
}

void COpticalResultsTbl::FindAll(
    std::vector<std::pair<COleDateTime, COpticsresults>>& results) const {
    kxv::store::FindAllRuns<Row>(m_database, kTable, results);
}

void COpticalResultsTbl::FindBetween(
    const COleDateTime& from, const COleDateTime& to,
    std::vector<std::pair<COleDateTime, COpticsresults>>& results) const {
    kxv::store::FindRunsBetween<Row>(m_database, kTable, from, to, results);
}

// Static, so it needs no table or database, only the validator.
void COpticalResultsTbl::GetResultText(const COptValidator& validator, CString& text,
                                       long& passState) {
    ResultOf(validator, text, passState);
}
