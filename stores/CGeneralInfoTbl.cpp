// The identity record: checked on every open, written once when a file is set up.
#include "stores/CGeneralInfoTbl.h"

#include <exception>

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
    } catch (const std::exception&) {
        return false;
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
