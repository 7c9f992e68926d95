// CGeneralInfoTbl: the identity record of a validation database, which tells this system's
// files from other databases that share the password.
#pragma once

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"

class CGeneralInfoTbl {
public:
    // The database must outlive the object.
    explicit CGeneralInfoTbl(CKXDatabase& database) : m_database(database) {}

    static const char* GetTableName() { return "GeneralInfoTbl"; }
    static const char* GetIdentifier() { return "KXDB-1"; }

    bool IsTableExists() const { return m_database.IsTableExists(GetTableName()); }
    // Whether the table's first row carries the identifier, letter case counting. A missing
    // table, an empty one, or one of another layout means not valid; a failure of the engine
    // or the disk while reading throws _com_error.
    bool IsIdentityValid();
    // Creates the table with its single row: the identifier and version 1.
    void Create();

private:
    CKXDatabase& m_database;
    long m_version = 1;  // the column is declared as text; the number is written, never read
    CString m_identifier;
};
