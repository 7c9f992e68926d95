// The identity record: checked on every open, written once when a file is set up.
#include "stores/CGeneralInfoTbl.h"

#include "platform/database/KXTblDataSet.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"

namespace {

constexpr char kIdentifierColumn[] = "KXDBIdentifier";
constexpr char kVersionColumn[] = "KXDBVersion";

}  // namespace

bool CGeneralInfoTbl::IsIdentityValid() {
    try {
        if (!IsTableExists()) {
            return false;
        }
        CKXTblDataSet rows(m_database);
        rows.BindLongData(kVersionColumn, m_version);
        rows.BindStringData(kIdentifierColumn, m_identifier);
        rows.Open(GetTableName());
        if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
            return false;
        }
        return m_identifier == GetIdentifier();
    } catch (const _com_error& error) {
        // A table of that name in another program's layout; a failing disk or a busy file
        // says nothing about whose file it is and goes to the caller.
        if (error.Error() == DB_E_BADCOLUMNID || error.Error() == DB_E_ERRORSINCOMMAND) {
            return false;
        }
        throw;
    }
}

void CGeneralInfoTbl::Create() {
    m_database.ExecuteSqlCommand(LoadModuleString(IDS_CREATE_GENERAL_INFO_TBL));
    CKXTblDataSet rows(m_database);
    rows.BindLongData(kVersionColumn, m_version);
    rows.BindStringData(kIdentifierColumn, m_identifier);
    rows.Open(GetTableName());
    m_identifier = GetIdentifier();
    m_version = 1;
    rows.AddNewRecord();
    rows.Close();
}
