// The results store: each operation goes through a fresh table object, whose construction
// also brings an older table up to date.
#include "datastore/CValidationResultsHandler.h"

#include "datastore/CValidationResults.h"

namespace {

// Each call builds a new table object over the two names in the key. No object outlives the call
// that uses it.
CValidationResults RunsTable(CKXDatabase& database, const std::pair<CString, CString>& key) {
    return CValidationResults(database, key.first, key.second);
}

}  // namespace

CValidationResultsHandler::CValidationResultsHandler(
    CKXDatabase& database, const std::pair<CString, CString>& controlKitTableKey)
    : m_database(database), m_controlKitTableKey(controlKitTableKey) {
    // The object is discarded at once. It is built only so the table is brought up to date before
    // any later operation.
    RunsTable(m_database, m_controlKitTableKey);
}

bool CValidationResultsHandler::IsValidationResultsExists(const COleDateTime& dateTime) const {
    // A fresh table object per call means no state is cached between operations on this handler.
    return RunsTable(m_database, m_controlKitTableKey).Exists(dateTime);
}

bool CValidationResultsHandler::AddValidationResults(const CValidationInput& input) {
    CValidationResults runs = RunsTable(m_database, m_controlKitTableKey);
    // Exists is checked first and short-circuits. A run whose date-time is already stored is not
    // added again and still counts as success, so repeating an add is harmless.
    return runs.Exists(input.GetValidationDateTime()) || runs.Add(input);
}

bool CValidationResultsHandler::GetValidationInput(const COleDateTime& dateTime, bool newestFirst,
                                                   std::unique_ptr<CValidationInput>& input) const {
    return RunsTable(m_database, m_controlKitTableKey).Find(dateTime, newestFirst, input);
}

void CValidationResultsHandler::UpdateControlNumber(const CString& oldNumber,
                                                    const CString& newNumber) {
    RunsTable(m_database, m_controlKitTableKey).RenameControlNumber(oldNumber, newNumber);
}

CString CValidationResultsHandler::GetLastControlNumberUsed(const CString& serialNumber) const {
    return RunsTable(m_database, m_controlKitTableKey).GetLastControlNumberUsed(serialNumber);
}
