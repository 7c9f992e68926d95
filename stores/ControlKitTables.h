// The two control-number tables of the validation database: NewControlKitTbl, which holds
// every control number with its specification, dates and state, and the older ControlKitTbl,
// which is only read to carry its control numbers over. The objects live for one store
// operation or for the store; every value reaches the database as a bound parameter.
#pragma once

#include <vector>

#include "platform/database/KXDatabase.h"
#include "stores/CKXControlNumberData.h"

class CNewControlKitTbl {
public:
    // Creates the table when it is missing. The database must outlive the object.
    explicit CNewControlKitTbl(CKXDatabase& database);

    static const char* GetTableName() { return "NewControlKitTbl"; }
    static const char* GetKeyColumn() { return "ControlNumber"; }

    // Appends the row; a control number that exists already fails with _com_error.
    void Add(const CKXControlNumberData& data);
    bool Exists(const CString& controlNumber) const;
    // False, data unchanged, when there is no such row.
    bool Find(const CString& controlNumber, CKXControlNumberData& data) const;
    // Every row, the newest add date-time first.
    std::vector<CKXControlNumberData> GetAll() const;
    // Rows that are not there are left alone.
    void SetState(const CString& controlNumber, long state);
    void SetExpirationDate(const CString& controlNumber, const COleDateTime& date);
    // Appends a copy of the row of from under the key to; false when from has no row.
    bool CopyRow(const CString& from, const CString& to);
    void Delete(const CString& controlNumber);

private:
    CKXDatabase& m_database;
};

class CControlKitTbl {
public:
    struct Row {
        CString controlNumber;
        COleDateTime addDateTime;
    };

    explicit CControlKitTbl(CKXDatabase& database) : m_database(database) {}

    static const char* GetTableName() { return "ControlKitTbl"; }

    bool IsTableExists() const { return m_database.IsTableExists(GetTableName()); }
    // Every row in table order; only the columns still in use.
    std::vector<Row> GetAll() const;

private:
    CKXDatabase& m_database;
};
