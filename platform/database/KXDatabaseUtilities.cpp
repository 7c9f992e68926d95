// KXDatabaseUtilities: look-ups built on the data set.
#include "platform/database/KXDatabaseUtilities.h"

#include "platform/database/JetSql.h"
#include "platform/database/KXTblDataSet.h"

bool KXDatabaseUtilities::IsStringValueExistsInTbl(CKXDatabase& database, const CString& table,
                                                   const CString& column, const CString& value) {
    CKXTblDataSet rows(database);
    const std::string name = kxv::db::QuoteName(column.str());
    // Both names go through QuoteName and the value is bound to the one '?'. limit 1 stops at the
    // first match, so the answer is only whether any row came back at all.
    rows.Open(CString("select " + name + " from " + kxv::db::QuoteName(table.str()) + " where " +
                      name + "=? limit 1"),
              {value});
    return !rows.IsEndOfFile();
}
