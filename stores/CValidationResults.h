// CValidationResults: the table ValidationResults, one row per validation run (who ran it, on
// which instrument, with which control number and specification, and when). Every result row
// of the four procedures refers to a run's row by its date-time.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "input/CValidationInput.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"
#include "stores/RunFilter.h"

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
    // Appends the run's row under the first whole second from `earliest` on that no stored
    // run's key names, taking the key and writing the row in one transaction, so that two
    // runs (in this process or another) never share a key. Returns the run's date-time.
    COleDateTime AddAtFreeKey(const CValidationInput& input, const COleDateTime& earliest);
    // The stored date-time of the run whose key (its time to the nearest second) is that of
    // `key`; false when none. Rows of older files are not always exactly on the second.
    bool FindKey(const COleDateTime& key, COleDateTime& stored) const;
    // The stored date-time of the newest run; false when there is none.
    bool FindLatest(COleDateTime& stored) const;
    // Rebuilds the input of the run with that date-time; false, input untouched, when none.
    // The run is looked up by its key, so the order asked for (newestFirst) makes no
    // difference.
    bool Find(const COleDateTime& dateTime, bool newestFirst,
              std::unique_ptr<CValidationInput>& input) const;
    // The inputs of every run, oldest first.
    void FindAll(
        std::vector<std::pair<COleDateTime, std::unique_ptr<CValidationInput>>>& inputs) const;
    // Up to `limit` runs that the filter takes, oldest first, from the first one after
    // `after` (from the oldest when after is null): one page of a long walk.
    void FindPage(
        const kxv::store::RunFilter& filter, const COleDateTime& after, long limit,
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
