// CKXTblDataSet: the rows of a table or a query, walked one at a time through caller
// variables bound to columns; appends and updates rows of a table the same way.
#pragma once

#include <memory>

#include "platform/database/KXDatabase.h"
#include "platform/database/KXSqlParameter.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CKXTblDataSet {
public:
    // The data set uses the database's connection at each call; it keeps no handle of its own,
    // so it survives the database being reopened.
    explicit CKXTblDataSet(CKXDatabase& database);
    virtual ~CKXTblDataSet();
    CKXTblDataSet(const CKXTblDataSet&) = delete;
    CKXTblDataSet& operator=(const CKXTblDataSet&) = delete;

    // Drops every binding.
    void ResetData();
    // Tie a variable to a column (names in any letter case), before or after Open. Reading a
    // row fills every bound variable whose column the row has and leaves the others alone.
    // A NULL reads as an empty text, 0, NaN or a null date; a NaN or a null date is written
    // as NULL. The variable must outlive the binding.
    void BindStringData(const CString& column, CString& value);
    void BindLongData(const CString& column, long& value);
    void BindDoubleData(const CString& column, double& value);
    void BindDateTime(const CString& column, COleDateTime& value);

    // source: a table name (rows in the order they were added), or a query with a value for
    // each '?'. The rows are read at once, as one consistent snapshot; the first one becomes
    // current. A query of the form "select * | col, ... from table [where ...] [order by ...]"
    // keeps its rows updatable, and a row carries every column of its table, so a bound
    // column outside the select list is read and written too. Any other query is read-only.
    void Open(const CString& source, const KXSqlParameters& parameters = {});
    void Close();

    void MoveFirst();
    void MoveNext();  // throws when already past the last row
    void MoveLast();
    // Past the last row (also when there are none, or nothing is open).
    bool IsEndOfFile() const;
    // Before the first row: true when there are no rows, or nothing is open.
    bool IsBeforeFile() const;

    // Appends a row of the bound variables to the table; the new row becomes current.
    // A bound column the table lacks fails with DB_E_BADCOLUMNID, a broken constraint with
    // DB_E_INTEGRITYVIOLATION; nothing is written then. Returns true.
    bool AddNewRecord();
    // Writes every bound variable into the current row. False when the row is gone.
    bool UpdateCurrentRecord();

    // Whether the opened source has the column (the select list of a query).
    bool IsColumnExists(const CString& column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
