// Private to the results store: what the four procedure result tables share. Each table is
// keyed by its run's date-time, and every look-up goes by that key.
#pragma once

#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

namespace kxv::store {

// Creates the table with its string-table text when it is missing; true when it existed.
bool CreateTableIfMissing(CKXDatabase& database, const char* table, unsigned createTextId);
// Whether the table has the column.
bool HasColumn(CKXDatabase& database, const char* table, const char* column);
// Runs a Jet statement made of a pattern and names (table, column, ...), all constants.
void Execute(CKXDatabase& database, const char* pattern, const char* a, const char* b = "",
             const char* c = "", const char* d = "", const char* e = "", const char* f = "",
             const char* g = "");
// Adds the pass-state column to an older table; its rows get "no verdict" (2).
void AddPassStateColumn(CKXDatabase& database, const char* table, const char* column);
// Opens the rows of table whose Date_Time is dateTime (none or one: it is the key). The data
// set stays updatable, so AddNewRecord appends to the table. True when a row is current.
bool OpenRunRow(CKXTblDataSet& rows, const char* table, const COleDateTime& dateTime);
// Opens every row of table, oldest run first.
void OpenAllRuns(CKXTblDataSet& rows, const char* table);
// Opens the rows of table from `from` to `to` (both included), oldest run first.
void OpenRunsBetween(CKXTblDataSet& rows, const char* table, const COleDateTime& from,
                     const COleDateTime& to);

// The pass state of a stored result.
enum ePassState : long { ePassFailed = 0, ePassPassed = 1, ePassNoVerdict = 2 };

// "Passed" or "Failed" with its pass state, for a completed run.
void CompletedResult(bool passed, CString& text, long& passState);

}  // namespace kxv::store

namespace kxv::store {

// The record of a result table's row with that date-time; false when there is none. Row binds
// the table's columns (Bind) and makes the record of its values (Record).
template <typename Row, typename Record>
bool FindRun(CKXDatabase& database, const char* table, const COleDateTime& dateTime,
             Record& record) {
    Row row;
    CKXTblDataSet rows(database);
    row.Bind(rows);
    if (!OpenRunRow(rows, table, dateTime)) {
        return false;
    }
    record = row.Record();
    return true;
}

// The records of every row of a result table, oldest run first.
template <typename Row, typename Record>
void FindAllRuns(CKXDatabase& database, const char* table,
                 std::vector<std::pair<COleDateTime, Record>>& records) {
    Row row;
    CKXTblDataSet rows(database);
    row.Bind(rows);
    OpenAllRuns(rows, table);
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        records.emplace_back(row.dateTime, row.Record());
    }
}

// The records of the rows of a result table from `from` to `to`, oldest run first.
template <typename Row, typename Record>
void FindRunsBetween(CKXDatabase& database, const char* table, const COleDateTime& from,
                     const COleDateTime& to,
                     std::vector<std::pair<COleDateTime, Record>>& records) {
    Row row;
    CKXTblDataSet rows(database);
    row.Bind(rows);
    OpenRunsBetween(rows, table, from, to);
    for (; !rows.IsEndOfFile() && !rows.IsBeforeFile(); rows.MoveNext()) {
        records.emplace_back(row.dateTime, row.Record());
    }
}

// GetPassFailStatus of every display result: a verdict for pass states 0 and 1; for any
// other state false, passed left as it was.
bool PassFailStatus(long passState, bool& passed);

}  // namespace kxv::store
