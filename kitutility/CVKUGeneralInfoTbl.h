// CVKUGeneralInfoTbl: the one GeneralInfo row of a control kit database: its identity, its
// version and the two kit passwords (add/edit/delete, and finalize).
#pragma once

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"

class CVKUGeneralInfoTbl {
public:
    // The identity every control kit database carries.
    static constexpr const char* kExpectedIdentifier = "VKU-100";

    explicit CVKUGeneralInfoTbl(CKXDatabase& database);

    // Reads the first row afresh; false, values unchanged, when the table has no row.
    // Database errors (no such table) throw _com_error.
    bool Read();
    // Writes the values into the first row; false when there is none.
    bool Update();

    // Reads and compares VKUIdentifier with the expected identity (exact); any failure to read
    // counts as a mismatch.
    bool IsIdentityOK();

    const CString& GetAddEditDeletePassword() const { return m_passwordPFAED; }
    const CString& GetFinalizePassword() const { return m_passwordPFF; }
    const CString& GetIdentifier() const { return m_identifier; }
    long GetMajor() const { return m_major; }
    long GetMinor() const { return m_minor; }
    long GetBuild() const { return m_build; }
    void SetVersion(long major, long minor, long build);

private:
    CKXDatabase& m_database;
    const CString m_tableName = "GeneralInfo";
    CString m_passwordPFAED;
    CString m_passwordPFF;
    CString m_identifier;
    long m_major = 1;
    long m_minor = 0;
    long m_build = 1;
};
