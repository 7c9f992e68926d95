// CReporterResultsTbl: the ReporterResults table, one row per run that measured the reporter
// wells, with the figures of the fit and their verdicts.
#pragma once

#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "stores/CReporterResults.h"
#include "validators/CRptValidator.h"

class CReporterResultsTbl {
public:
    // Creates the table, or upgrades one from before the sixth well and the threshold.
    explicit CReporterResultsTbl(CKXDatabase* database);

    // False, nothing written, when the run has a row already.
    bool Add(const COleDateTime& dateTime, const CRptValidator& validator);
    bool Find(const COleDateTime& dateTime, CReporterResults& result) const;
    // Every row, oldest run first.
    void FindAll(std::vector<std::pair<COleDateTime, CReporterResults>>& results) const;
    // The rows from `from` to `to` (both included), oldest first.
    void FindBetween(const COleDateTime& from, const COleDateTime& to,
                     std::vector<std::pair<COleDateTime, CReporterResults>>& results) const;

    // The result text and pass state a run of this validator is stored with.
    static void GetResultText(const CRptValidator& validator, CString& text, long& passState);

private:
    CKXDatabase& m_database;
};
