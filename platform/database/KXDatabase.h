// CKXDatabase: one open database file of the system, encrypted with its database password.
// Accepts the Jet dialect the stores were written in; every failure is a _com_error.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005L);   // a write refused
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050L);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109L);  // damaged pages

// One value exactly as the engine stores it: NULL, an integer, a real or a text.
using KXStoredValue = std::variant<std::monostate, long long, double, std::string>;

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
    // An existing file this process may not write is refused (STG_E_ACCESSDENIED) before
    // anything is opened.
    void Open(const CString& path, const CString& account, const CString& password, bool mode);
    // The same, running check on the new connection before anything is written (the journal
    // mode, a lock): a caller that must refuse a file untouched checks it here on the one
    // connection, instead of opening the file a second time. A throw from check closes it.
    void Open(const CString& path, const CString& account, const CString& password, bool mode,
              const std::function<void(CKXDatabase&)>& check);
    // Opens an existing file as it is, for reading only: nothing is created, converted or
    // written, and no -wal, -shm or -journal file stays behind. A statement that would write
    // fails with STG_E_ACCESSDENIED. A write-ahead log left by a writer that died is read and
    // left as it is, never folded into the file. Where this process may write neither the
    // file nor its folder, the file is read as unchanging (a writer elsewhere must not be at
    // work on it), and a log that holds commits is refused (E_FAIL, naming it).
    // Missing, empty, foreign files and wrong passwords fail as with Open.
    void OpenForReading(const CString& path, const CString& password);
    void Close();
    bool IsOpen() const;
    bool IsReadOnly() const;

    // Makes a new database at path, encrypted with password, and lets setUp fill it. The
    // file is built under a temporary name in the same folder and moved into place only once
    // setUp returned, so path holds either nothing or the whole new database. Returns false,
    // changing nothing, when a file appeared at path meanwhile (another process was first).
    // Temporary files left by processes that died are removed.
    static bool CreateDatabase(const CString& path, const CString& password,
                               const std::function<void(CKXDatabase&)>& setUp);

    // Writes a consistent copy of the open database, encrypted with the same password, to
    // path: built under a temporary name and moved into place; an existing path is never
    // replaced (STG_E_FILEALREADYEXISTS). Writers elsewhere may go on meanwhile.
    void BackupTo(const CString& path) const;
    // The same, with a record of the backup written into both files: record(source, copy) is
    // called in a write transaction of this database (taken before the copy, so the copy is
    // this database as it is then) and in one of the finished copy, before it is moved into
    // place; the database's transaction commits only once the copy is in place. A failure
    // before leaves neither the copy nor the record. Other writers wait meanwhile.
    void BackupTo(const CString& path,
                  const std::function<void(CKXDatabase& source, CKXDatabase& copy)>& record);

    // What the engine finds wrong with the open file: damaged pages and broken references,
    // one line each; empty when it is sound. Pages the engine cannot read at all make the first
    // line one starting "damaged:", never a failure.
    std::vector<std::string> CheckIntegrity() const;

    // Puts newPassword on the open file, or changes or (with an empty one) removes its
    // password. oldPassword must be the password the file was opened with, else
    // DB_SEC_E_AUTH_FAILED. The file is written anew beside the old one and renamed over
    // it, so a crash at any moment leaves the old file or the new one, whole. The file stays
    // open under the new password. Fails, changing nothing, while another connection has the
    // file open. Returns true; failures throw.
    bool SetDatabasePassword(const CString& newPassword, const CString& oldPassword);
    // The same, with record called on the new file (open under the new password) before it
    // replaces the old one: what record writes is in the new file only, and a failure of
    // record changes nothing.
    bool SetDatabasePassword(const CString& newPassword, const CString& oldPassword,
                             const std::function<void(CKXDatabase&)>& record);

    // Runs a statement that returns no rows, with a value for each '?' of the text.
    // Jet texts are accepted: type names (string, long, DateTime ...), several columns in
    // one ALTER TABLE ... ADD, ALTER TABLE ... DROP CONSTRAINT / ADD CONSTRAINT (the table is
    // rebuilt with its rows; a new foreign key that the rows break is refused), and
    // "Delete * from". A command either runs whole or changes nothing.
    void ExecuteSqlCommand(const CString& sql, const KXSqlParameters& parameters = {});

    bool IsTableExists(const CString& table) const;

    // Runs a query, with a value for each '?', and hands each row to onRow: the names of the
    // result columns and the values exactly as stored. For reading only.
    void ForEachRow(
        const CString& sql, const KXSqlParameters& parameters,
        const std::function<void(const std::vector<std::string>& columns,
                                 const std::vector<KXStoredValue>& values)>& onRow) const;

    // True for eDatabaseTypeEncryptedSQLite when the engine is linked and encrypts.
    static bool IsDatabaseTypeInstalled(int databaseType);

    // Who the changes made through this connection are made by, and why, as the file's audit
    // trail records them; an empty user is the user this process runs as. Kept across opens.
    struct Operator {
        std::string user;
        std::optional<std::string> reason;
    };
    void SetOperator(Operator who) { m_operator = std::move(who); }
    const Operator& GetOperator() const { return m_operator; }

private:
    friend class CKXTblDataSet;
    friend class CKXRowReader;
    sqlite3* Connection() const;  // throws when no file is open

    friend class CKXTransaction;
    void OpenFile(const std::string& file, const std::string& uri, int flags,
                  const CString& password);
    void Backup(const CString& path, const std::function<void(CKXDatabase&, CKXDatabase&)>* record);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Operator m_operator;
};

// Everything done on the database between construction and Commit takes effect together;
// destroyed without Commit (a failure on the way), none of it does. Transactions nest: an
// inner one is a part of the outer that can fail alone. The outermost one takes the write
// lock at once, so two writers never interleave.
// deferForeignKeys (outermost only): references are checked once, before the commit, so that
// tables can be rebuilt on the way.
class CKXTransaction {
public:
    explicit CKXTransaction(CKXDatabase& database, bool deferForeignKeys = false);
    ~CKXTransaction();
    CKXTransaction(const CKXTransaction&) = delete;
    CKXTransaction& operator=(const CKXTransaction&) = delete;
    void Commit();

private:
    sqlite3* m_db;
    int* m_depth = nullptr;
    std::string m_name;  // the savepoint of a nested transaction; empty for the outermost
    bool m_foreignKeysOff = false;
    bool m_done = false;
};
