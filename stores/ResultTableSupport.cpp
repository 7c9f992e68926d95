// Shared steps of the procedure result tables.
#include "stores/ResultTableSupport.h"

#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace kxv::store {

// False tells the caller that the table was just created from the text of createTextId.
bool CreateTableIfMissing(CKXDatabase& database, const char* table, unsigned createTextId) {
    if (database.IsTableExists(table)) {
        return true;
    }
    database.ExecuteSqlCommand(LoadModuleString(createTextId));
    return false;
}

bool HasColumn(CKXDatabase& database, const char* table, const char* column) {
    CKXTblDataSet rows(database);
    CString sql;
    // The condition 0 = 1 matches no row, so opening reads only the column list and no data.
    sql.Format("select * from %s where 0 = 1", table);
    rows.Open(sql);
    const bool has = rows.IsColumnExists(column);
    rows.Close();
    return has;
}

void Execute(CKXDatabase& database, const char* pattern, const char* a, const char* b,
             const char* c, const char* d, const char* e, const char* f, const char* g) {
    CString sql;
    // Each %s of pattern takes the next name in order. Unused trailing names default to empty and
    // are ignored.
    sql.Format(pattern, a, b, c, d, e, f, g);
    database.ExecuteSqlCommand(sql);
}

void AddPassStateColumn(CKXDatabase& database, const char* table, const char* column) {
    Execute(database, "Alter table %s add column %s long", table, column);
    CString sql;
    // Existing rows get ePassNoVerdict, so PassFailStatus reports no verdict for them.
    sql.Format("update %s SET %s = %d", table, column, static_cast<int>(ePassNoVerdict));
    database.ExecuteSqlCommand(sql);
}

bool OpenRunRow(CKXTblDataSet& rows, const char* table, const COleDateTime& dateTime) {
    CString sql;
    sql.Format("select * from %s where Date_Time = ?", table);
    rows.Open(sql, {dateTime});
    // A row is current only when the cursor is neither past the end nor before the start.
    return !rows.IsEndOfFile() && !rows.IsBeforeFile();
}

void OpenAllRuns(CKXTblDataSet& rows, const char* table) {
    CString sql;
    sql.Format("select * from %s order by Date_Time ASC", table);
    rows.Open(sql);
}

void OpenRunsBetween(CKXTblDataSet& rows, const char* table, const COleDateTime& from,
                     const COleDateTime& to) {
    CString sql;
    // Both limits are inclusive here, unlike RunFilter, whose until is exclusive.
    sql.Format("select * from %s where Date_Time >= ? and Date_Time <= ? order by Date_Time ASC",
               table);
    rows.Open(sql, {from, to});
}

void CompletedResult(bool passed, CString& text, long& passState) {
    text = LoadModuleString(passed ? IDS_RESULT_PASSED : IDS_RESULT_FAILED);
    // A completed run is always either passed or failed, never no verdict.
    passState = passed ? ePassPassed : ePassFailed;
}

}  // namespace kxv::store

namespace kxv::store {

bool PassFailStatus(long passState, bool& passed) {
    // Example: state 2 returns false with passed untouched; state 1 sets passed to true and
    // returns true.
    if (passState != ePassFailed && passState != ePassPassed) {
        return false;
    }
    passed = passState == ePassPassed;
    return true;
}

}  // namespace kxv::store
