// CKXDatabase on SQLCipher: opening with a key, password changes by export and rename, and
// Jet commands, some of which rebuild a table.
#include "platform/database/KXDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/database/Engine.h"
#include "platform/database/JetSql.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/Settings.h"

using namespace kxv::db;

struct CKXDatabase::Impl {
    sqlite3* db = nullptr;
    std::string path;
    std::string key;  // kept to reopen the file after its password changed
    bool exclusive = false;
    bool readOnly = false;
    bool foldsLog = false;           // a reader that may write: closing last, it folds the log in
    int transactions = 0;            // open CKXTransaction objects
    std::pair<dev_t, ino_t> file{};  // the file held open, as registered below
    bool registered = false;
};

namespace {

enum class FileKind { Missing, Empty, Plain, Other };

// The files that connections of this process hold open, by device and inode, with how many
// connections hold each. The engine's file locks belong to the process, and closing any
// descriptor of a file drops every one of them: a connection of another process could then
// take the file for itself, check the write-ahead log into it and remove the log under a
// connection here that goes on writing into it, and those commits would be lost. So a file
// held open here is never opened and closed again beside the engine.
std::mutex g_openFilesMutex;
std::map<std::pair<dev_t, ino_t>, int> g_openFiles;

bool IsHeldOpen(const struct stat& info) {
    const std::lock_guard<std::mutex> lock(g_openFilesMutex);
    return g_openFiles.count({info.st_dev, info.st_ino}) != 0;
}

FileKind InspectFile(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return FileKind::Missing;
        }
        ThrowError(E_FAIL, "The database file cannot be read: " + path + ": " + strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowError(STG_E_INVALIDHEADER, "The path is not a database file: " + path);
    }
    if (info.st_size == 0) {
        return FileKind::Empty;
    }
    if (IsHeldOpen(info)) {
        // The engine opened it already; whether it is encrypted shows at the first statement.
        return FileKind::Other;
    }
    char header[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(header, sizeof header);
    if (in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0) {
        return FileKind::Plain;
    }
    // An encrypted database is a whole number of pages; anything else is not ours.
    if (info.st_size % 512 != 0) {
        ThrowError(STG_E_INVALIDHEADER, "The file is not a database: " + path);
    }
    return FileKind::Other;
}

// A file name as a URI, so that an open can refuse to create the file while a later ATTACH
// of the same connection still may.
std::string FileUri(const std::string& path, const char* mode) {
    std::string uri = path.compare(0, 1, "/") == 0 ? "file://" : "file:";
    for (const unsigned char ch : path) {
        if (ch == '%' || ch == '?' || ch == '#' || ch <= ' ' || ch >= 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
            uri += escaped;
        } else {
            uri += static_cast<char>(ch);
        }
    }
    return uri + "?mode=" + mode;
}

int BusyTimeoutMs() {
    return std::max(0, std::atoi(kxv::GetSetting("KXV_DB_BUSY_TIMEOUT_MS", "5000")));
}

// Holds the file's lock from now until the connection closes. Leaving the write-ahead log
// needs every other connection closed, so this fails while anyone else has the file open.
void TakeExclusiveLock(sqlite3* db, const std::string& path) {
    try {
        Execute(db, "PRAGMA main.journal_mode=DELETE");
        Execute(db, "PRAGMA main.locking_mode=EXCLUSIVE");
        Execute(db, "BEGIN EXCLUSIVE");
        Execute(db, "COMMIT");
    } catch (const _com_error& error) {
        ThrowError(error.Error(), "The database is in use by another connection: " + path + " (" +
                                      error.Description().str() + ")");
    }
}

std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void RemoveFileSet(const std::string& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::remove((path + suffix).c_str());
    }
}

bool IsWritable(const std::string& path) {
    return access(path.c_str(), W_OK) == 0 && access(Directory(path).c_str(), W_OK) == 0;
}

// A step of writing a file whole, its failure thrown as this layer's.
template <typename Step>
auto OnDisk(const Step& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::system_error& error) {
        ThrowError(E_FAIL, error.what());
    }
}

std::string TextOf(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return {};
}

// Drops or adds a named constraint: the engine alters neither, so the table is built anew
// with its rows, in one transaction.
void RebuildTable(sqlite3* db, const JetCommand& command) {
    std::string table;
    std::string createSql;
    {
        Statement find(db,
                       "SELECT name, sql FROM sqlite_master WHERE type='table' AND name=? "
                       "COLLATE NOCASE");
        find.Bind({CString(command.table)});
        if (!find.Step()) {
            ThrowError(DB_E_ERRORSINCOMMAND, "No such table: " + command.table);
        }
        table = TextOf(find.ColumnValue(0));
        createSql = TextOf(find.ColumnValue(1));
    }
    const std::string rebuilt = "kxv_rebuild_" + table;
    const bool drop = command.kind == JetCommand::DropConstraint;
    const std::string newSql =
        drop ? CreateSqlWithoutConstraint(createSql, rebuilt, command.constraint)
             : CreateSqlWithConstraint(createSql, rebuilt, command.constraint, command.definition);
    if (newSql.empty()) {
        ThrowError(DB_E_ERRORSINCOMMAND, "Table " + table +
                                             (drop ? " has no constraint " : " has a constraint ") +
                                             command.constraint + (drop ? "" : " already"));
    }
    std::string columns;
    {
        Statement info(db, "PRAGMA table_info(" + QuoteName(table) + ")");
        while (info.Step()) {
            columns += (columns.empty() ? "" : ",") + QuoteName(TextOf(info.ColumnValue(1)));
        }
    }
    std::vector<std::string> companions;  // indexes and triggers go with the old table
    {
        Statement find(db,
                       "SELECT sql FROM sqlite_master WHERE tbl_name=? COLLATE NOCASE AND "
                       "type IN ('index','trigger') AND sql IS NOT NULL");
        find.Bind({CString(table)});
        while (find.Step()) {
            companions.push_back(TextOf(find.ColumnValue(0)));
        }
    }

    // Foreign keys must be off while the table is away; they are checked before commit. Inside
    // a transaction they cannot be switched, so the transaction must have deferred them.
    const bool outermost = sqlite3_get_autocommit(db) != 0;
    if (!outermost) {
        Statement keys(db, "PRAGMA foreign_keys");
        const Value on = keys.Step() ? keys.ColumnValue(0) : Value();
        if (std::get_if<long long>(&on) != nullptr && std::get<long long>(on) != 0) {
            ThrowError(DB_E_ERRORSINCOMMAND, "Table " + table +
                                                 " cannot be rebuilt in a transaction that checks "
                                                 "references at once");
        }
    } else {
        Execute(db, "PRAGMA foreign_keys=OFF");
    }
    try {
        Execute(db, outermost ? "BEGIN IMMEDIATE" : "SAVEPOINT kxv_rebuild");
        Execute(db, newSql);
        Execute(db, "INSERT INTO " + QuoteName(rebuilt) + " (" + columns + ") SELECT " + columns +
                        " FROM " + QuoteName(table));
        Execute(db, "DROP TABLE " + QuoteName(table));
        Execute(db, "ALTER TABLE " + QuoteName(rebuilt) + " RENAME TO " + QuoteName(table));
        for (const std::string& sql : companions) {
            Execute(db, sql);
        }
        Statement check(db, "PRAGMA foreign_key_check(" + QuoteName(table) + ")");
        if (check.Step()) {
            ThrowError(DB_E_INTEGRITYVIOLATION, "FOREIGN KEY constraint failed: rows of " + table +
                                                    " do not meet " + command.constraint);
        }
        Execute(db, outermost ? "COMMIT" : "RELEASE kxv_rebuild");
    } catch (...) {
        if (outermost) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
        } else {
            sqlite3_exec(db, "ROLLBACK TO kxv_rebuild; RELEASE kxv_rebuild", nullptr, nullptr,
                         nullptr);
        }
        throw;
    }
    if (outermost) {
        Execute(db, "PRAGMA foreign_keys=ON");
    }
}

void ExecuteAsOne(sqlite3* db, const std::vector<std::string>& statements) {
    Execute(db, "SAVEPOINT kxv_command");
    try {
        for (const std::string& sql : statements) {
            Execute(db, sql);
        }
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO kxv_command; RELEASE kxv_command", nullptr, nullptr, nullptr);
        throw;
    }
    Execute(db, "RELEASE kxv_command");
}

}  // namespace

CKXDatabase::CKXDatabase() : m_impl(std::make_unique<Impl>()) {}

CKXDatabase::~CKXDatabase() {
    Close();
}

void CKXDatabase::OpenFile(const std::string& file, const std::string& uri, int flags,
                           const CString& password) {
    const bool keyed = !password.IsEmpty();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        ThrowEngineError(db, rc, "The database could not be opened: " + file, "");
    }
    if (keyed && sqlite3_key(db, password.GetString(), password.GetLength()) != SQLITE_OK) {
        ThrowEngineError(db, SQLITE_ERROR, "The database key could not be set: " + file, "");
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    try {
        // A wrong key shows only here, at the first statement.
        Execute(db, "SELECT count(*) FROM sqlite_master");
    } catch (const _com_error& error) {
        if (error.Error() == DB_SEC_E_AUTH_FAILED) {
            ThrowError(DB_SEC_E_AUTH_FAILED, (keyed ? "The database password is not correct: "
                                                    : "The database is protected by a password: ") +
                                                 file);
        }
        throw;
    }
    Execute(db, "PRAGMA foreign_keys=ON");
    m_impl->db = guard.release();
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) {
        const std::lock_guard<std::mutex> lock(g_openFilesMutex);
        ++g_openFiles[{info.st_dev, info.st_ino}];
        m_impl->file = {info.st_dev, info.st_ino};
        m_impl->registered = true;
    }
    m_impl->path = file;
    m_impl->key = password.str();
    m_impl->exclusive = false;
    m_impl->readOnly = false;
}

void CKXDatabase::Open(const CString& path, const CString& account, const CString& password,
                       bool mode) {
    Open(path, account, password, mode, nullptr);
}

void CKXDatabase::Open(const CString& path, const CString& /*account*/, const CString& password,
                       bool mode, const std::function<void(CKXDatabase&)>& check) {
    Close();
    const std::string file = path.str();
    const bool keyed = !password.IsEmpty();
    const FileKind kind = InspectFile(file);
    if (keyed && kind == FileKind::Missing) {
        ThrowError(STG_E_FILENOTFOUND, "The database file does not exist: " + file);
    }
    if (keyed && kind == FileKind::Empty) {
        ThrowError(STG_E_INVALIDHEADER, "The file is empty, not a database: " + file);
    }
    if (keyed && kind == FileKind::Plain) {
        ThrowError(DB_SEC_E_AUTH_FAILED, "The database password is not correct: " + file);
    }
    if (kind != FileKind::Missing && !IsWritable(file)) {
        // The engine would fall back to reading and leave its log files behind.
        ThrowError(STG_E_ACCESSDENIED, "The database file cannot be written: " + file);
    }
    kxv::io::RemoveAbandonedTemporaries(file, "rekey");
    OpenFile(file, FileUri(file, keyed ? "rw" : "rwc"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
             password);
    try {
        if (check) {
            check(*this);
        }
        Execute(m_impl->db, "PRAGMA synchronous=FULL");
        if (mode) {
            TakeExclusiveLock(m_impl->db, file);
        } else {
            // With the write-ahead log readers never wait for a writer, nor see half its work.
            Execute(m_impl->db, "PRAGMA main.journal_mode=WAL");
        }
    } catch (...) {
        Close();
        throw;
    }
    m_impl->exclusive = mode;
}

void CKXDatabase::OpenForReading(const CString& path, const CString& password) {
    Close();
    const std::string file = path.str();
    const bool keyed = !password.IsEmpty();
    switch (InspectFile(file)) {
        case FileKind::Missing:
            ThrowError(STG_E_FILENOTFOUND, "The database file does not exist: " + file);
        case FileKind::Empty:
            ThrowError(STG_E_INVALIDHEADER, "The file is empty, not a database: " + file);
        case FileKind::Plain:
            if (keyed) {
                ThrowError(DB_SEC_E_AUTH_FAILED, "The database password is not correct: " + file);
            }
            break;
        case FileKind::Other:
            break;
    }
    kxv::io::RemoveAbandonedTemporaries(file, "rekey");
    // A write-ahead log with something in it holds commits not yet in the file: a writer's at
    // work, or those of one that died. A connection that may write would fold them into the
    // file when it closes last; a read-only one reads them through the log's index and leaves
    // both as they are. Without a log, the read-only one would leave the empty -wal and -shm it
    // makes behind, so a connection that may write (and removes them) is used then. Where this
    // process may write neither the file nor its folder, the log cannot be read: the file is
    // read without locks or log, and refused when a log holds commits. Writes are refused
    // either way.
    const std::string log = file + "-wal";
    struct stat logInfo {};
    const bool logged = stat(log.c_str(), &logInfo) == 0 && logInfo.st_size > 0;
    if (!IsWritable(file)) {
        if (logged) {
            ThrowError(E_FAIL, "The write-ahead log " + log +
                                   " holds changes that are not in the database file yet, and "
                                   "this user may not write the file to read them");
        }
        OpenFile(file, FileUri(file, "ro") + "&immutable=1", SQLITE_OPEN_READONLY, password);
    } else if (logged) {
        OpenFile(file, FileUri(file, "ro"), SQLITE_OPEN_READONLY, password);
    } else {
        OpenFile(file, FileUri(file, "rw"), SQLITE_OPEN_READWRITE, password);
        try {
            Execute(m_impl->db, "PRAGMA query_only=1");
        } catch (...) {
            Close();
            throw;
        }
        m_impl->foldsLog = true;
    }
    m_impl->readOnly = true;
}

void CKXDatabase::Close() {
    if (m_impl->db) {
        // Writers may have left commits in the log while this reader read. A read-only
        // connection open across the close keeps the engine from folding them into the file.
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> keeper(nullptr, sqlite3_close_v2);
        struct stat log {};
        if (m_impl->foldsLog && stat((m_impl->path + "-wal").c_str(), &log) == 0 &&
            log.st_size > 0) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(FileUri(m_impl->path, "ro").c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            keeper.reset(db);
            if (db != nullptr && !m_impl->key.empty()) {
                sqlite3_key(db, m_impl->key.data(), static_cast<int>(m_impl->key.size()));
            }
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        sqlite3_close_v2(m_impl->db);
        m_impl->db = nullptr;
    }
    m_impl->foldsLog = false;
    if (m_impl->registered) {
        const std::lock_guard<std::mutex> lock(g_openFilesMutex);
        const auto held = g_openFiles.find(m_impl->file);
        if (held != g_openFiles.end() && --held->second == 0) {
            g_openFiles.erase(held);
        }
        m_impl->registered = false;
    }
    std::fill(m_impl->key.begin(), m_impl->key.end(), '\0');
    m_impl->key.clear();
    m_impl->path.clear();
    m_impl->readOnly = false;
    m_impl->transactions = 0;
}

bool CKXDatabase::IsOpen() const {
    return m_impl->db != nullptr;
}

bool CKXDatabase::IsReadOnly() const {
    return m_impl->readOnly;
}

bool CKXDatabase::CreateDatabase(const CString& path, const CString& password,
                                 const std::function<void(CKXDatabase&)>& setUp) {
    const std::string file = path.str();
    // The owner's alone (less where the umask takes more): it holds results and records.
    std::optional<kxv::io::DurableFile> made;
    OnDisk([&] { made.emplace(file, 0600, "new"); });
    const std::string temp = made->Temporary();
    try {
        CKXDatabase database;
        database.OpenFile(temp, FileUri(temp, "rwc"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          password);
        Execute(database.m_impl->db, "PRAGMA synchronous=FULL");
        setUp(database);
        // The file goes into place already in the journal mode its writers use: switching
        // takes the file's exclusive lock without waiting, which fails while the processes
        // that lost the race to make it read it.
        Execute(database.m_impl->db, "PRAGMA main.journal_mode=WAL");
        database.Close();
        if (!OnDisk([&] { return made->Place(kxv::io::Placing::KeepExisting); })) {
            RemoveFileSet(temp);
            return false;
        }
    } catch (...) {
        RemoveFileSet(temp);
        throw;
    }
    return true;
}

void CKXDatabase::BackupTo(const CString& path) const {
    const_cast<CKXDatabase*>(this)->Backup(path, nullptr);
}

void CKXDatabase::BackupTo(
    const CString& path,
    const std::function<void(CKXDatabase& source, CKXDatabase& copy)>& record) {
    Backup(path, &record);
}

void CKXDatabase::Backup(const CString& path,
                         const std::function<void(CKXDatabase&, CKXDatabase&)>* record) {
    sqlite3* source = Connection();
    const std::string file = path.str();
    if (access(file.c_str(), F_OK) == 0) {
        ThrowError(STG_E_FILEALREADYEXISTS,
                   "The file exists already and is left as it is: " + file);
    }
    std::optional<kxv::io::DurableFile> made;
    OnDisk([&] { made.emplace(file, 0600, "new"); });
    const std::string temp = made->Temporary();
    bool placed = false;
    try {
        // With a record, the write lock is taken first, so the copy is the database as it is
        // when the record is written. The engine copies only from a connection that is not
        // writing: a second one reads the same state (the last commit) while this one holds
        // the lock. A connection with the file to itself copies before it writes.
        std::unique_ptr<CKXTransaction> transaction;
        CKXDatabase reader;
        sqlite3* from = source;
        if (record != nullptr && !m_impl->exclusive) {
            transaction = std::make_unique<CKXTransaction>(*this);
            reader.OpenFile(m_impl->path, FileUri(m_impl->path, "rw"), SQLITE_OPEN_READWRITE,
                            CString(m_impl->key));
            Execute(reader.m_impl->db, "PRAGMA query_only=1");
            from = reader.m_impl->db;
        }
        {
            CKXDatabase copy;
            copy.OpenFile(temp, FileUri(temp, "rwc"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          CString(m_impl->key));
            sqlite3* target = copy.m_impl->db;
            // One step copies every page under one read transaction: one consistent state.
            sqlite3_backup* backup = sqlite3_backup_init(target, "main", from, "main");
            if (backup == nullptr) {
                ThrowEngineError(target, sqlite3_errcode(target), "The copy could not start", "");
            }
            const int rc = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) {
                ThrowEngineError(target, rc, "The copy failed", "");
            }
            reader.Close();
            // The copy takes the source's journal mode; a lone file is easier to carry.
            Execute(target, "PRAGMA main.journal_mode=DELETE");
            if (record != nullptr) {
                Execute(target, "PRAGMA synchronous=FULL");
                if (!transaction) {
                    transaction = std::make_unique<CKXTransaction>(*this);
                }
                CKXTransaction copied(copy);
                (*record)(*this, copy);
                copied.Commit();
            }
        }
        if (!OnDisk([&] { return made->Place(kxv::io::Placing::KeepExisting); })) {
            ThrowError(STG_E_FILEALREADYEXISTS,
                       "The file exists already and is left as it is: " + file);
        }
        placed = true;
        if (transaction) {
            transaction->Commit();
        }
    } catch (...) {
        if (placed) {
            // Without its record the copy must not stay.
            RemoveFileSet(file);
        }
        RemoveFileSet(temp);
        throw;
    }
}

std::vector<std::string> CKXDatabase::CheckIntegrity() const {
    sqlite3* db = Connection();
    std::vector<std::string> problems;
    try {
        Statement check(db, "PRAGMA integrity_check");
        while (check.Step()) {
            const std::string text = TextOf(check.ColumnValue(0));
            for (size_t at = 0; text != "ok" && at < text.size();) {
                const size_t end = std::min(text.find('\n', at), text.size());
                problems.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        }
    } catch (const _com_error& error) {
        // A page that fails its authentication stops the check itself: the engine then says
        // only that the statement failed.
        if (error.Error() != STG_E_DOCFILECORRUPT && error.Error() != DB_E_ERRORSINCOMMAND) {
            throw;
        }
        problems.insert(problems.begin(),
                        "damaged: a page cannot be read (" + error.Description().str() + ")");
        return problems;
    }
    Statement keys(db, "PRAGMA foreign_key_check");
    while (keys.Step()) {
        const Value rowid = keys.ColumnValue(1);
        const auto* number = std::get_if<long long>(&rowid);
        problems.push_back("row " + (number ? std::to_string(*number) : std::string("?")) + " of " +
                           TextOf(keys.ColumnValue(0)) + " refers to a missing row of " +
                           TextOf(keys.ColumnValue(2)));
    }
    return problems;
}

CKXTransaction::CKXTransaction(CKXDatabase& database, bool deferForeignKeys)
    : m_db(database.Connection()) {
    const int depth = database.m_impl->transactions;
    if (depth > 0 || sqlite3_get_autocommit(m_db) == 0) {
        m_name = "kxv_transaction_" + std::to_string(depth);
        Execute(m_db, "SAVEPOINT " + m_name);
    } else {
        if (deferForeignKeys) {
            Execute(m_db, "PRAGMA foreign_keys=OFF");
            m_foreignKeysOff = true;
        }
        try {
            Execute(m_db, "BEGIN IMMEDIATE");
        } catch (...) {
            if (m_foreignKeysOff) {
                sqlite3_exec(m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
            }
            throw;
        }
    }
    m_depth = &database.m_impl->transactions;
    ++*m_depth;
}

CKXTransaction::~CKXTransaction() {
    if (!m_done) {
        if (m_name.empty()) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        } else {
            const std::string undo = "ROLLBACK TO " + m_name + "; RELEASE " + m_name;
            sqlite3_exec(m_db, undo.c_str(), nullptr, nullptr, nullptr);
        }
        --*m_depth;
    }
    if (m_foreignKeysOff) {
        sqlite3_exec(m_db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
    }
}

void CKXTransaction::Commit() {
    if (m_done) {
        return;
    }
    if (!m_name.empty()) {
        Execute(m_db, "RELEASE " + m_name);
    } else {
        if (m_foreignKeysOff) {
            Statement check(m_db, "PRAGMA foreign_key_check");
            if (check.Step()) {
                ThrowError(DB_E_INTEGRITYVIOLATION, "FOREIGN KEY constraint failed: a row of " +
                                                        TextOf(check.ColumnValue(0)) +
                                                        " refers to a missing row of " +
                                                        TextOf(check.ColumnValue(2)));
            }
        }
        Execute(m_db, "COMMIT");
    }
    m_done = true;
    --*m_depth;
}

sqlite3* CKXDatabase::Connection() const {
    if (!m_impl->db) {
        ThrowError(E_FAIL, "No database is open");
    }
    return m_impl->db;
}

bool CKXDatabase::SetDatabasePassword(const CString& newPassword, const CString& oldPassword) {
    return SetDatabasePassword(newPassword, oldPassword, {});
}

bool CKXDatabase::SetDatabasePassword(const CString& newPassword, const CString& oldPassword,
                                      const std::function<void(CKXDatabase&)>& record) {
    sqlite3* db = Connection();
    if (oldPassword.str() != m_impl->key) {
        ThrowError(DB_SEC_E_AUTH_FAILED, "The old database password is not correct");
    }
    if (newPassword.str() == m_impl->key) {
        return true;
    }
    const std::string path = m_impl->path;
    const std::string oldKey = m_impl->key;
    const bool mode = m_impl->exclusive;
    // The copy is under the new password: only the owner may read it, and a copy left by a
    // process that died goes with the next opening.
    std::optional<kxv::io::DurableFile> made;
    std::string temp;
    try {
        // While this connection holds the lock nobody else writes, and nobody else is
        // half-way through the same change.
        if (!mode) {
            TakeExclusiveLock(db, path);
        }
        OnDisk([&] { made.emplace(path, 0600, "rekey"); });
        temp = made->Temporary();
        {
            Statement attach(db, "ATTACH DATABASE ? AS kxv_rekey KEY ?");
            attach.Bind({CString(FileUri(temp, "rwc")), newPassword});
            attach.Run();
        }
        Execute(db, "PRAGMA kxv_rekey.journal_mode=DELETE");
        Execute(db, "PRAGMA foreign_keys=OFF");  // the export copies children before parents
        Execute(db, "BEGIN");
        Execute(db, "SELECT sqlcipher_export('kxv_rekey')");
        Execute(db, "COMMIT");
        Execute(db, "DETACH DATABASE kxv_rekey");
        if (record) {
            CKXDatabase written;
            written.OpenFile(temp, FileUri(temp, "rw"), SQLITE_OPEN_READWRITE, newPassword);
            Execute(written.m_impl->db, "PRAGMA synchronous=FULL");
            CKXTransaction transaction(written);
            record(written);
            transaction.Commit();
        }
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) {
            chmod(temp.c_str(), info.st_mode & 07777);
        }
        OnDisk([&] { return made->Place(kxv::io::Placing::Replace); });
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "DETACH DATABASE kxv_rekey", nullptr, nullptr, nullptr);
        if (!temp.empty()) {
            RemoveFileSet(temp);
        }
        Close();
        try {
            Open(CString(path), CString(), CString(oldKey), mode);
        } catch (const _com_error&) {
            // The first failure is the one to report.
        }
        throw;
    }
    Close();
    Open(CString(path), CString(), newPassword, mode);
    return true;
}

void CKXDatabase::ExecuteSqlCommand(const CString& sql, const KXSqlParameters& parameters) {
    sqlite3* db = Connection();
    const JetCommand command = TranslateJetCommand(sql.str());
    if (command.kind == JetCommand::Statements && command.statements.size() == 1) {
        Statement statement(db, command.statements.front());
        statement.Bind(parameters);
        statement.Run();
        return;
    }
    if (!parameters.empty()) {
        ThrowError(E_INVALIDARG,
                   "This command takes no parameters [" + MaskLiterals(sql.str()) + "]");
    }
    if (command.kind == JetCommand::Statements) {
        ExecuteAsOne(db, command.statements);
    } else {
        RebuildTable(db, command);
    }
}

bool CKXDatabase::IsTableExists(const CString& table) const {
    Statement find(Connection(),
                   "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE");
    find.Bind({table});
    return find.Step();
}

void CKXDatabase::ForEachRow(
    const CString& sql, const KXSqlParameters& parameters,
    const std::function<void(const std::vector<std::string>& columns,
                             const std::vector<KXStoredValue>& values)>& onRow) const {
    Statement query(Connection(), sql.str());
    query.Bind(parameters);
    std::vector<std::string> columns;
    std::vector<KXStoredValue> values;
    while (query.Step()) {
        if (columns.empty()) {
            for (int i = 0; i < query.ColumnCount(); ++i) {
                columns.push_back(query.ColumnName(i));
            }
        }
        values.clear();
        for (int i = 0; i < query.ColumnCount(); ++i) {
            values.push_back(query.ColumnValue(i));
        }
        onRow(columns, values);
    }
}

bool CKXDatabase::IsDatabaseTypeInstalled(int databaseType) {
    if (databaseType != eDatabaseTypeEncryptedSQLite) {
        return false;
    }
    static const bool installed = [] {
        sqlite3* db = nullptr;
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(nullptr, sqlite3_close_v2);
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return false;
        }
        guard.reset(db);
        try {
            Statement version(db, "PRAGMA cipher_version");
            return version.Step() && !TextOf(version.ColumnValue(0)).empty();
        } catch (const _com_error&) {
            return false;
        }
    }();
    return installed;
}
