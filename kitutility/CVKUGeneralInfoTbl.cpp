// The GeneralInfo row of a control kit database, read fresh at every use.
#include "kitutility/CVKUGeneralInfoTbl.h"

#include "platform/database/KXTblDataSet.h"

namespace {

// Read and Update both bind through this one function, so the two always address the same six
// columns.
void Bind(CKXTblDataSet& rows, CString& pfaed, CString& pff, CString& identifier, long& major,
          long& minor, long& build) {
    rows.ResetData();
    rows.BindStringData("Password_PFAED", pfaed);
    rows.BindStringData("Password_PFF", pff);
    rows.BindStringData("VKUIdentifier", identifier);
    rows.BindLongData("Database_Major", major);
    rows.BindLongData("Database_Minor", minor);
    rows.BindLongData("Database_Build", build);
}

}  // namespace

CVKUGeneralInfoTbl::CVKUGeneralInfoTbl(CKXDatabase& database) : m_database(database) {}

bool CVKUGeneralInfoTbl::Read() {
    // Read into locals: a table without a row must leave the values as they were.
    CString pfaed, pff, identifier;
    long major = m_major, minor = m_minor, build = m_build;
    CKXTblDataSet rows(m_database);
    Bind(rows, pfaed, pff, identifier, major, minor, build);
    // Opening reads only the first row into the locals; any later rows are ignored.
    rows.Open(m_tableName);
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return false;
    }
    m_passwordPFAED = pfaed;
    m_passwordPFF = pff;
    m_identifier = identifier;
    m_major = major;
    m_minor = minor;
    m_build = build;
    return true;
}

// Open loads the first row into the locals, and the locals are then overwritten with the members,
// so UpdateCurrentRecord writes this object's values over that row. The passwords and identifier
// written are the ones last read, or empty when Read never succeeded.
bool CVKUGeneralInfoTbl::Update() {
    CString pfaed, pff, identifier;
    long major = 0, minor = 0, build = 0;
    CKXTblDataSet rows(m_database);
    Bind(rows, pfaed, pff, identifier, major, minor, build);
    rows.Open(m_tableName);
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return false;
    }
    pfaed = m_passwordPFAED;
    pff = m_passwordPFF;
    identifier = m_identifier;
    major = m_major;
    minor = m_minor;
    build = m_build;
    return rows.UpdateCurrentRecord();
}

// Any exception from Read, such as a missing table, becomes false. When Read finds no row, the &&
// stops before the stale identifier is compared.
bool CVKUGeneralInfoTbl::IsIdentityOK() {
    try {
        return Read() && m_identifier == kExpectedIdentifier;
    } catch (...) {
        return false;
    }
}

// Changes only the members; nothing reaches the database until Update runs.
void CVKUGeneralInfoTbl::SetVersion(long major, long minor, long build) {
    m_major = major;
    m_minor = minor;
    m_build = build;
}
