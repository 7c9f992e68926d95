// Private to the database layer: prepared statements on the engine, the values they carry,
// and the one error path through which every engine failure becomes a _com_error.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/database/KXSqlParameter.h"
#include "platform/types/ComError.h"

namespace kxv::db {

// One stored value as the engine hands it out (blobs arrive as text).
using Value = std::variant<std::monostate, long long, double, std::string>;

[[noreturn]] void ThrowError(HRESULT hr, const std::string& description);
// An engine failure: its message, what was being done, and the statement with its text
// literals masked. Never a parameter value.
[[noreturn]] void ThrowEngineError(sqlite3* db, int rc, const std::string& action,
                                   const std::string& sql);
HRESULT HresultOfEngineCode(int rc);

class Statement {
public:
    // Prepares exactly one statement; text after it is refused, so a value can never smuggle
    // in a second one.
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(const std::vector<CKXSqlParameter>& parameters);
    void BindValue(int index, const CKXSqlParameter& value);
    // True while there is a row; throws on failure.
    bool Step();
    // Steps to the end.
    void Run();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    Value ColumnValue(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    std::string m_sql;
};

// Runs one statement without parameters to its end.
void Execute(sqlite3* db, const std::string& sql);

}  // namespace kxv::db
