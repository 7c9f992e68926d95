// The results store: each operation goes through a fresh table object, whose construction
// also brings an older table up to date.
#include "stores/CValidationResultsHandler.h"

#include "stores/AuditTrail.h"
#include "stores/CClassifyResultsTbl.h"
#include "stores/CFluidicsResultsTbl.h"
#include "stores/COpticalResultsTbl.h"
#include "stores/CReporterResultsTbl.h"
#include "stores/CValidationResults.h"

namespace {

// Builds a fresh table object on every call. Its constructor checks the layout and upgrades it
// when needed, so every handler operation first pays for that check.
CValidationResults RunsTable(CKXDatabase& database, const std::pair<CString, CString>& key) {
    return CValidationResults(database, key.first, key.second);
}

}  // namespace

CValidationResultsHandler::CValidationResultsHandler(
    CKXDatabase& database, const std::pair<CString, CString>& controlKitTableKey)
    : m_database(database), m_controlKitTableKey(controlKitTableKey) {
    // The runs first: every result table refers to them.
    RunsTable(m_database, m_controlKitTableKey);
    // These objects are constructed and then dropped at the end of the constructor; only the
    // effects of their constructors remain.
    COpticalResultsTbl optical(&m_database);
    CReporterResultsTbl reporter(&m_database);
    CClassifyResultsTbl classify(&m_database);
    CFluidicsResultsTbl fluidics(&m_database);
}

bool CValidationResultsHandler::IsValidationResultsExists(const COleDateTime& dateTime) const {
    return RunsTable(m_database, m_controlKitTableKey).Exists(dateTime);
}

bool CValidationResultsHandler::AddValidationResults(const CValidationInput& input) {
    CValidationResults runs = RunsTable(m_database, m_controlKitTableKey);
    // Add runs only when no row has the date-time, so the result is true both for a new row and
    // for one already stored. Two procedures of one run therefore share one row.
    return runs.Exists(input.GetValidationDateTime()) || runs.Add(input);
}

COleDateTime CValidationResultsHandler::AddValidationResultsAtFreeKey(
    const CValidationInput& input, const COleDateTime& earliest) {
    return RunsTable(m_database, m_controlKitTableKey).AddAtFreeKey(input, earliest);
}

bool CValidationResultsHandler::FindRunKey(const COleDateTime& key, COleDateTime& stored) const {
    return RunsTable(m_database, m_controlKitTableKey).FindKey(key, stored);
}

bool CValidationResultsHandler::FindLatestRun(COleDateTime& stored) const {
    return RunsTable(m_database, m_controlKitTableKey).FindLatest(stored);
}

bool CValidationResultsHandler::GetValidationInput(const COleDateTime& dateTime, bool newestFirst,
                                                   std::unique_ptr<CValidationInput>& input) const {
    // newestFirst is passed through, but CValidationResults::Find ignores it.
    return RunsTable(m_database, m_controlKitTableKey).Find(dateTime, newestFirst, input);
}

void CValidationResultsHandler::GetAllValidationInputs(
    std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const {
    RunsTable(m_database, m_controlKitTableKey).FindAll(inputs);
}

void CValidationResultsHandler::GetValidationInputsPage(
    const kxv::store::RunFilter& filter, const COleDateTime& after, long limit,
    std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const {
    RunsTable(m_database, m_controlKitTableKey).FindPage(filter, after, limit, inputs);
}

void CValidationResultsHandler::UpdateControlNumber(const CString& oldNumber,
                                                    const CString& newNumber) {
    RunsTable(m_database, m_controlKitTableKey).RenameControlNumber(oldNumber, newNumber);
}

CString CValidationResultsHandler::GetLastControlNumberUsed(const CString& serialNumber) const {
    return RunsTable(m_database, m_controlKitTableKey).GetLastControlNumberUsed(serialNumber);
}

namespace {

// Writes the run's row when missing and the procedure's row, and records the row as stored,
// all in one transaction.
template <typename Table, typename Validator>
bool AddResult(CKXDatabase& database, CValidationResultsHandler& handler,
               const CValidationInput& input, const Validator& validator, const char* procedure,
               const char* table) {
    // The run's row, the procedure's row and the audit entry share this transaction. The result of
    // AddValidationResults is not checked; only the procedure table's Add decides the outcome.
    CKXTransaction transaction(database);
    handler.AddValidationResults(input);
    if (!Table(&database).Add(input.GetValidationDateTime(), validator)) {
        // This return comes before Commit, so nothing of this call is committed.
        return false;
    }
    if (kxv::audit::HasTable(database)) {
        kxv::audit::AppendResultStore(database, procedure, table, input.GetValidationDateTime());
    }
    transaction.Commit();
    return true;
}

}  // namespace

bool CValidationResultsHandler::AddOpticalResults(const CValidationInput& input,
                                                  const COptValidator& validator) {
    // The procedure name and table name are used only for the audit entry.
    return AddResult<COpticalResultsTbl>(m_database, *this, input, validator, "optics",
                                         "OpticalResults");
}

bool CValidationResultsHandler::AddReporterResults(const CValidationInput& input,
                                                   const CRptValidator& validator) {
    return AddResult<CReporterResultsTbl>(m_database, *this, input, validator, "reporter",
                                          "ReporterResults");
}

bool CValidationResultsHandler::AddClassifyResults(const CValidationInput& input,
                                                   const CClassifyValidator& validator) {
    return AddResult<CClassifyResultsTbl>(m_database, *this, input, validator, "classify",
                                          "ClassifyResults");
}

bool CValidationResultsHandler::AddFluidicsResults(const CValidationInput& input,
                                                   const CFluidicsValidator& validator) {
    return AddResult<CFluidicsResultsTbl>(m_database, *this, input, validator, "fluidics",
                                          "FluidicsResults");
}
