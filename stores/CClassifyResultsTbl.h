// CClassifyResultsTbl: the ClassifyResults table, one row per run that classified beads.
#pragma once

#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "stores/CClassifyResults.h"
#include "validators/CClassifyValidator.h"

class CClassifyResultsTbl {
public:
    // Creates the table, or upgrades one from before the bead regions were stored.
    explicit CClassifyResultsTbl(CKXDatabase* database);

    // False, nothing written, when the run has a row already.
    bool Add(const COleDateTime& dateTime, const CClassifyValidator& validator);
    bool Find(const COleDateTime& dateTime, CClassifyResults& result) const;
    // Every row, oldest run first.
    void FindAll(std::vector<std::pair<COleDateTime, CClassifyResults>>& results) const;
    // The rows from `from` to `to` (both included), oldest first.
    void FindBetween(const COleDateTime& from, const COleDateTime& to,
                     std::vector<std::pair<COleDateTime, CClassifyResults>>& results) const;

    // The result text and pass state a run of this validator is stored with.
    static void GetResultText(const CClassifyValidator& validator, CString& text, long& passState);

private:
    CKXDatabase& m_database;
};
