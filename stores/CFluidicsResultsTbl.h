// CFluidicsResultsTbl: the FluidicsResults table, one row per run that measured carry-over.
#pragma once

#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "stores/CFluidicsResults.h"
#include "validators/CFluidicsValidator.h"

class CFluidicsResultsTbl {
public:
    // Creates the table, or gives an older one its pass-state column (rows: no verdict).
    explicit CFluidicsResultsTbl(CKXDatabase* database);

    // False, nothing written, when the run has a row already.
    bool Add(const COleDateTime& dateTime, const CFluidicsValidator& validator);
    bool Find(const COleDateTime& dateTime, CFluidicsResults& result) const;
    // Every row, oldest run first.
    void FindAll(std::vector<std::pair<COleDateTime, CFluidicsResults>>& results) const;
    // The rows from `from` to `to` (both included), oldest first.
    void FindBetween(const COleDateTime& from, const COleDateTime& to,
                     std::vector<std::pair<COleDateTime, CFluidicsResults>>& results) const;

    // The result text and pass state a run of this validator is stored with.
    static void GetResultText(const CFluidicsValidator& validator, CString& text, long& passState);

private:
    CKXDatabase& m_database;
};
