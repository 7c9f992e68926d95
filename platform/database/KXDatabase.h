// CKXDatabase: one open database file of the system, encrypted with its database password.
// Accepts the Jet dialect the stores were written in; every failure is a _com_error.
#pragma once

#include <memory>

#include "platform/database/KXSqlParameter.h"
#include "platform/types/CString.h"
#include "platform/types/ComError.h"

struct sqlite3;

// Failures besides DB_SEC_E_AUTH_FAILED (a wrong or missing password).
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14L);     // SQL refused
constexpr HRESULT DB_E_INTEGRITYVIOLATION = static_cast<HRESULT>(0x80040E2FL);  // constraint
constexpr HRESULT DB_E_BADCOLUMNID = static_cast<HRESULT>(0x80040E11L);         // no such column
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002L);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBL);  // not a database

class CKXDatabase {
public:
    // Values of IsDatabaseTypeInstalled. Only the engine this build links is installed.
    enum DatabaseType { eDatabaseTypeEncryptedSQLite = 2 };

    CKXDatabase();
    virtual ~CKXDatabase();
    CKXDatabase(const CKXDatabase&) = delete;
    CKXDatabase& operator=(const CKXDatabase&) = delete;

    // Opens the file with password as its encryption key, closing any file open before.
    // - No password: a missing file is created as a new database without a password; a file
    //   with a password fails with DB_SEC_E_AUTH_FAILED.
    // - A password: never creates a file (STG_E_FILENOTFOUND); a wrong password, or a file
    //   without one, fails with DB_SEC_E_AUTH_FAILED.
    // - A file that is not a database fails with STG_E_INVALIDHEADER and is not touched.
    //   (An encrypted file cannot be told from random bytes: a foreign file whose size is a
    //   whole number of pages reads as DB_SEC_E_AUTH_FAILED.)
    // account: there are no accounts; it is ignored.
    // mode true: exclusive access. No other connection, in this process or another, can read
    // or write the file until Close; the open fails while another connection has the file
    // open. Use it for the open that changes the password. mode false: shared (write-ahead
    // log); other processes may read while this one writes, and never see half a transaction.
    // A busy file is waited for: the setting KXV_DB_BUSY_TIMEOUT_MS, default 5000.
    // Foreign keys are enforced on every connection.
    void Open(const CString& path, const CString& account, const CString& password, bool mode);
    void Close();
    bool IsOpen() const;

    // Puts newPassword on the open file, or changes or (with an empty one) removes its
    // password. oldPassword must be the password the file was opened with, else
    // DB_SEC_E_AUTH_FAILED. The file is written anew beside the old one and renamed over
    // it, so a crash at any moment leaves the old file or the new one, whole. The file stays
    // open under the new password. Fails, changing nothing, while another connection has the
    // file open. Returns true; failures throw.
    bool SetDatabasePassword(const CString& newPassword, const CString& oldPassword);

    // Runs a statement that returns no rows, with a value for each '?' of the text.
    // Jet texts are accepted: type names (string, long, DateTime ...), several columns in
    // one ALTER TABLE ... ADD, ALTER TABLE ... DROP CONSTRAINT / ADD CONSTRAINT (the table is
    // rebuilt with its rows; a new foreign key that the rows break is refused), and
    // "Delete * from". A command either runs whole or changes nothing.
    void ExecuteSqlCommand(const CString& sql, const KXSqlParameters& parameters = {});

    bool IsTableExists(const CString& table) const;

    // True for eDatabaseTypeEncryptedSQLite when the engine is linked and encrypts.
    static bool IsDatabaseTypeInstalled(int databaseType);

private:
    friend class CKXTblDataSet;
    sqlite3* Connection() const;  // throws when no file is open

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
