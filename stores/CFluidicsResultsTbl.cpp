// The FluidicsResults rows. The carry-over is kept for other readers; reading back derives
// it again from the two well counts.
#include "stores/CFluidicsResultsTbl.h"

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "stores/ResultTableSupport.h"

namespace {

constexpr char kTable[] = "FluidicsResults";
// The same name serves the binding in Row and the upgrade check in the constructor.
constexpr char kResultsPass[] = "ResultsPass";

// Holds one record's buffers. Bind ties each field to its column, so both reading and adding a row
// move data through these fields.
struct Row {
    COleDateTime dateTime;
    long result = 0;
    double carryOver = 0;
    long firstWell = 0, secondWell = 0;
    double pmtVoltage = 0, rp1Target = 0;
    CString resultText;
    long passState = 0;

    void Bind(CKXTblDataSet& rows) {
        rows.ResetData();
        rows.BindDateTime("Date_Time", dateTime);
        rows.BindLongData("enumResult", result);
        rows.BindDoubleData("carryoverPercentVal", carryOver);
        rows.BindLongData("regionEventsForWellOne", firstWell);
        rows.BindLongData("regionEventsForWellTwo", secondWell);
        rows.BindDoubleData("PMTVoltage", pmtVoltage);
        rows.BindDoubleData("RP1TargetVal", rp1Target);
        rows.BindStringData("Result", resultText);
        rows.BindLongData(kResultsPass, passState);
    }

    // carryOver is not passed on; the run info is rebuilt from the two well counts instead. The
    // stored long is cast back to the result enum it was written from.
    CFluidicsResults Record() const {
        return CFluidicsResults(
            resultText, passState,
            CFluidicsRunInfo(
                static_cast<unsigned int>(firstWell), static_cast<unsigned int>(secondWell),
                static_cast<CFluidicsRunInfo::eFluidicsResult>(result), pmtVoltage, rp1Target));
    }
};

// passState starts as failed, and only a completed run can change it, through CompletedResult with
// the carry-over verdict. For example, an aborted run gets the aborted text and stays ePassFailed.
void ResultOf(const CFluidicsValidator& validator, CString& text, long& passState) {
    passState = kxv::store::ePassFailed;
    switch (validator.GetFluidicsRunInfo().GetFluidicsResult()) {
        case CFluidicsRunInfo::eFluidicsAborted:
            text = LoadModuleString(IDS_RESULT_ABORTED);
            return;
        case CFluidicsRunInfo::eFluidicsCompleted:
            kxv::store::CompletedResult(validator.IsCarryOverWithInSpec(), text, passState);
            return;
        case CFluidicsRunInfo::eFluidicsLowBeadsWell1:
            text = LoadModuleString(IDS_RESULT_FLUIDICS_LOW_BEADS1);
            return;
        case CFluidicsRunInfo::eFluidicsCanceled:
            text = LoadModuleString(IDS_RESULT_CANCELED);
            return;
        case CFluidicsRunInfo::eFluidicsNotPerformed:
            text = LoadModuleString(IDS_RESULT_NOT_PERFORMED);
            return;
        default:
            text.Empty();  // a code this module does not know has no text
            return;
    }
}

}  // namespace

CFluidicsResultsTbl::CFluidicsResultsTbl(CKXDatabase* database) : m_database(*database) {
    // The pass-state column is added only when CreateTableIfMissing returns true and the table
    // lacks ResultsPass.
    if (kxv::store::CreateTableIfMissing(m_database, kTable, IDS_CREATE_FLUIDICS_RESULTS_TBL) &&
        !kxv::store::HasColumn(m_database, kTable, kResultsPass)) {
        kxv::store::AddPassStateColumn(m_database, kTable, kResultsPass);
    }
}

bool CFluidicsResultsTbl::Add(const COleDateTime& dateTime, const CFluidicsValidator& validator) {
    Row row;
    CKXTblDataSet rows(m_database);
    // The fields are bound before the row is opened, so any row found fills them. Afterwards they
    // are overwritten and serve as the new record.
    row.Bind(rows);
    // A row already stored at this date and time means the add is refused and nothing is written.
    if (kxv::store::OpenRunRow(rows, kTable, dateTime)) {
        return false;
    }
    const CFluidicsRunInfo& run = validator.GetFluidicsRunInfo();
    row.dateTime = dateTime;
    row.result = run.GetFluidicsResult();
    row.pmtVoltage = run.GetPMTVoltage();
    row.rp1Target = run.GetRP1TargetVal();
    // Well counts and the percentage are stored only for a valid carry-over. Otherwise both counts
    // stay 0 and carryOver is -1.0, and reading back rebuilds the run from counts 0 and 0.
    if (run.IsCarryOverValid()) {
        unsigned int first = 0, second = 0;
        run.GetWellsRegionCount(first, second);
        row.firstWell = first;
        row.secondWell = second;
        row.carryOver = run.GetCarryOverPercent();
    } else {
        row.carryOver = -1.0;
    }
    // The text and pass state come from the same ResultOf that GetResultText uses, so a stored row
    // matches what that static function reports.
    ResultOf(validator, row.resultText, row.passState);
    return rows.AddNewRecord();
}

bool CFluidicsResultsTbl::Find(const COleDateTime& dateTime, CFluidicsResults& result) const {
    return kxv::store::FindRun<Row>(m_database, kTable, dateTime, result);
}

void CFluidicsResultsTbl::FindAll(
    std::vector<std::pair<COleDateTime, CFluidicsResults>>& results) const {
    kxv::store::FindAllRuns<Row>(m_database, kTable, results);
}

void CFluidicsResultsTbl::FindBetween(
    const COleDateTime& from, const COleDateTime& to,
    std::vector<std::pair<COleDateTime, CFluidicsResults>>& results) const {
    kxv::store::FindRunsBetween<Row>(m_database, kTable, from, to, results);
}

void CFluidicsResultsTbl::GetResultText(const CFluidicsValidator& validator, CString& text,
                                        long& passState) {
    // This shares ResultOf with Add, so callers can get the text a run would be stored with
    // without writing a row.
    ResultOf(validator, text, passState);
}
