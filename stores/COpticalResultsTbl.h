// COpticalResultsTbl: the OpticalResults table, one row per run that measured optics.
#pragma once

#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "stores/COpticsresults.h"
#include "validators/COptValidator.h"

class COpticalResultsTbl {
public:
    // Creates the table, or gives an older one its pass-state column (rows: no verdict).
    explicit COpticalResultsTbl(CKXDatabase* database);

    // Writes the run's row: values, verdicts, result text and pass state. False, nothing
    // written, when the run has a row already.
    bool Add(const COleDateTime& dateTime, const COptValidator& validator);
    // The row of the run; false when there is none.
    bool Find(const COleDateTime& dateTime, COpticsresults& result) const;
    // Every row, oldest run first.
    void FindAll(std::vector<std::pair<COleDateTime, COpticsresults>>& results) const;
    // The rows from `from` to `to` (both included), oldest first.
    void FindBetween(const COleDateTime& from, const COleDateTime& to,
                     std::vector<std::pair<COleDateTime, COpticsresults>>& results) const;

    // The result text and pass state a run of this validator is stored with.
    static void GetResultText(const COptValidator& validator, CString& text, long& passState);

private:
    CKXDatabase& m_database;
};
