// The results store: each operation goes through a fresh table object, whose construction
// also brings an older table up to date.
#include "stores/CValidationResultsHandler.h"

#include "stores/CClassifyResultsTbl.h"
#include "stores/CFluidicsResultsTbl.h"
#include "stores/COpticalResultsTbl.h"
#include "stores/CReporterResultsTbl.h"
#include "stores/CValidationResults.h"

namespace {

CValidationResults RunsTable(CKXDatabase& database, const std::pair<CString, CString>& key) {
    return CValidationResults(database, key.first, key.second);
}

}  // namespace

CValidationResultsHandler::CValidationResultsHandler(
    CKXDatabase& database, const std::pair<CString, CString>& controlKitTableKey)
    : m_database(database), m_controlKitTableKey(controlKitTableKey) {
    // The runs first: every result table refers to them.
    RunsTable(m_database, m_controlKitTableKey);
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

bool CValidationResultsHandler::AddOpticalResults(const CValidationInput& input,
                                                  const COptValidator& validator) {
    AddValidationResults(input);
    return COpticalResultsTbl(&m_database).Add(input.GetValidationDateTime(), validator);
}

bool CValidationResultsHandler::AddReporterResults(const CValidationInput& input,
                                                   const CRptValidator& validator) {
    AddValidationResults(input);
    return CReporterResultsTbl(&m_database).Add(input.GetValidationDateTime(), validator);
}

bool CValidationResultsHandler::AddClassifyResults(const CValidationInput& input,
                                                   const CClassifyValidator& validator) {
    AddValidationResults(input);
    return CClassifyResultsTbl(&m_database).Add(input.GetValidationDateTime(), validator);
}

bool CValidationResultsHandler::AddFluidicsResults(const CValidationInput& input,
                                                   const CFluidicsValidator& validator) {
    AddValidationResults(input);
    return CFluidicsResultsTbl(&m_database).Add(input.GetValidationDateTime(), validator);
}
