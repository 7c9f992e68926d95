// CValidationResults: the table ValidationResults, one row per validation run (who ran it, on
// which instrument, with which control number and specification, and when). Every result row
// of the four procedures refers to a run's row by its date-time.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"
#include "input/CValidationInput.h"

class CValidationResults {
public:
    // Creates the table when it is missing and upgrades a layout older than the RP1 target
    // type. controlKitTable and controlKitKey name the table the runs' control numbers refer
    // to. The database must outlive the object.
    CValidationResults(CKXDatabase& database, const CString& controlKitTable,
                       const CString& controlKitKey);

    static const char* GetTableName() { return "ValidationResults"; }

    // Whether a run's row has exactly that date-time (status and value).
    bool Exists(const COleDateTime& dateTime) const;
    // Appends the run's row; an existing date-time fails with _com_error.
    bool Add(const CValidationInput& input);
    // Rebuilds the input of the run with that date-time; false, input untouched, when none.
    // The run is looked up by its key, so the order asked for (newestFirst) makes no
    // difference.
    bool Find(const COleDateTime& dateTime, bool newestFirst,
              std::unique_ptr<CValidationInput>& input) const;
    // The inputs of every run, oldest first.
    void FindAll(
        std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const;
    // Moves every run of oldNumber to newNumber, which must exist as a control number.
    void RenameControlNumber(const CString& oldNumber, const CString& newNumber);
    // The control number of the newest run on the instrument with that serial number (letter
    // case counting); empty when it has none.
    CString GetLastControlNumberUsed(const CString& serialNumber) const;

private:
    void CreateOrUpgrade();
    void Upgrade();

    CKXDatabase& m_database;
    const CString m_controlKitTable;
    const CString m_controlKitKey;
};
