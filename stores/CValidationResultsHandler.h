// CValidationResultsHandler: the results store of the validation database. It owns the table
// of validation runs and, beside it, the tables of the procedures' results; each operation
// makes the table object it needs for its own time.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "input/CValidationInput.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"
#include "stores/RunFilter.h"
#include "validators/CClassifyValidator.h"
#include "validators/CFluidicsValidator.h"
#include "validators/COptValidator.h"
#include "validators/CRptValidator.h"

class CValidationResultsHandler {
public:
    // controlKitTableKey: (table, key column) of the control numbers the runs refer to.
    // Creates or upgrades the store's tables. The database must outlive the handler.
    CValidationResultsHandler(CKXDatabase& database,
                              const std::pair<CString, CString>& controlKitTableKey);
    CValidationResultsHandler(const CValidationResultsHandler&) = delete;
    CValidationResultsHandler& operator=(const CValidationResultsHandler&) = delete;

    bool IsValidationResultsExists(const COleDateTime& dateTime) const;
    // Writes the run's row unless one with its date-time exists: all procedures of one run
    // share that row. Returns whether the row exists afterwards.
    bool AddValidationResults(const CValidationInput& input);
    // Writes the run's row under the first whole second from `earliest` on that no stored run
    // has, in one transaction; returns that date-time (see CValidationResults::AddAtFreeKey).
    COleDateTime AddValidationResultsAtFreeKey(const CValidationInput& input,
                                               const COleDateTime& earliest);
    // The stored date-time of the run whose key is `key` (to the second); false when none.
    bool FindRunKey(const COleDateTime& key, COleDateTime& stored) const;
    // The stored date-time of the newest run; false when there is none.
    bool FindLatestRun(COleDateTime& stored) const;
    // The run with that date-time; false, input untouched, when there is none.
    bool GetValidationInput(const COleDateTime& dateTime, bool newestFirst,
                            std::unique_ptr<CValidationInput>& input) const;
    // The inputs of every run, oldest first.
    void GetAllValidationInputs(
        std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const;
    // One page of the runs a filter takes (see CValidationResults::FindPage).
    void GetValidationInputsPage(
        const kxv::store::RunFilter& filter, const COleDateTime& after, long limit,
        std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const;
    // Moves every run of oldNumber to newNumber (which must exist as a control number).
    void UpdateControlNumber(const CString& oldNumber, const CString& newNumber);
    // The control number of the newest run on that instrument; empty when it has none.
    CString GetLastControlNumberUsed(const CString& serialNumber) const;

    // Store one procedure's result of a run, writing the run's row first when it is missing.
    // False, nothing written, when the run has a result of that procedure already.
    bool AddOpticalResults(const CValidationInput& input, const COptValidator& validator);
    bool AddReporterResults(const CValidationInput& input, const CRptValidator& validator);
    bool AddClassifyResults(const CValidationInput& input, const CClassifyValidator& validator);
    bool AddFluidicsResults(const CValidationInput& input, const CFluidicsValidator& validator);

private:
    CKXDatabase& m_database;
    const std::pair<CString, CString> m_controlKitTableKey;
};
