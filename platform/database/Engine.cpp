// Prepared statements and the error path of the database layer.
#include "platform/database/Engine.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/database/JetSql.h"
#include "platform/database/KXDatabase.h"
#include "platform/database/StatementFault.h"
#include "platform/utility/Settings.h"

namespace kxv::db {

namespace {

// Process-wide state of the statement hook: armedAt is the one-based number of the statement that
// fires, and seen counts statements constructed since start or since the last arming.
struct FaultState {
    long armedAt = 0;  // 0: none
    long seen = 0;
    StatementFault fault = StatementFault::Fail;
};

FaultState& Fault() {
    // Initialised once, on first use. With KXV_TEST_HOOKS the setting KXV_TEST_DB_FAULT of the
    // form kind:count arms it. For example "kill:5" ends the process at the fifth statement, and
    // "fail:3" makes the third statement throw. Text without a colon, or a count that is not a
    // positive number, leaves it disarmed.
    static FaultState state = [] {
        FaultState initial;
#ifdef KXV_TEST_HOOKS
        const CString setting = GetSetting("KXV_TEST_DB_FAULT");
        const char* text = setting.GetString();
        const char* colon = std::strchr(text, ':');
        if (colon != nullptr) {
            initial.armedAt = std::atol(colon + 1);
            initial.fault =
                std::strncmp(text, "kill:", 5) == 0 ? StatementFault::Kill : StatementFault::Fail;
        }
#endif
        return initial;
    }();
    return state;
}

void CountStatement(const std::string& sql) {
    FaultState& state = Fault();
    ++state.seen;
    // The hook fires once only, because seen keeps growing past armedAt and later statements then
    // pass.
    if (state.armedAt <= 0 || state.seen != state.armedAt) {
        return;
    }
    if (state.fault == StatementFault::Kill) {
        // SIGKILL cannot be caught, so the process ends here with no unwinding and no destructor
        // of this process running.
        std::raise(SIGKILL);
    }
    ThrowError(E_FAIL, "Injected fault at statement " + std::to_string(state.seen) + " [" +
                           MaskLiterals(sql) + "]");
}

}  // namespace

void ArmStatementFault(long statement, StatementFault fault) {
    // Rearming also resets the count to zero, so the armed statement number counts from this call.
    Fault() = FaultState{statement, 0, fault};
}

long StatementsSinceArmed() {
    return Fault().seen;
}

void ThrowError(HRESULT hr, const std::string& description) {
    throw _com_error(hr, CString(description));
}

HRESULT HresultOfEngineCode(int rc) {
    // Extended result codes carry the primary code in their low byte. For example
    // SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff gives 19, SQLITE_CONSTRAINT, and so
    // DB_E_INTEGRITYVIOLATION.
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return DB_SEC_E_AUTH_FAILED;
        case SQLITE_CONSTRAINT:
            return DB_E_INTEGRITYVIOLATION;
        case SQLITE_CORRUPT:
            return STG_E_DOCFILECORRUPT;
        case SQLITE_ERROR:
            return DB_E_ERRORSINCOMMAND;
        case SQLITE_READONLY:
            return STG_E_ACCESSDENIED;
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
            return E_INVALIDARG;
        default:
            return E_FAIL;
    }
}

void ThrowEngineError(sqlite3* db, int rc, const std::string& action, const std::string& sql) {
    std::string description = action + ": ";
    // Without a connection only the generic text for rc is available; with one, the connection's
    // last message is more specific.
    description += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (!sql.empty()) {
        description += " [" + MaskLiterals(sql) + "]";
    }
    ThrowError(HresultOfEngineCode(rc), description);
}

Statement::Statement(sqlite3* db, const std::string& sql) : m_db(db), m_sql(sql) {
    // Counted before preparing, so a statement the engine refuses still advances the hook's count.
    CountStatement(sql);
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        ThrowEngineError(db, rc, "The statement was refused", sql);
    }
    // sqlite3_prepare_v2 succeeds with a null statement when the text holds only whitespace or
    // comments.
    if (m_stmt == nullptr) {
        ThrowError(DB_E_ERRORSINCOMMAND, "The statement is empty");
    }
    // Whatever follows the first statement may only be semicolons. The tokenizer already drops
    // whitespace and comments, so "SELECT 1; ;" passes and "SELECT 1; DROP TABLE t" is refused.
    for (const SqlToken& token : TokenizeSql(tail ? tail : "")) {
        if (token.kind != SqlToken::Symbol || token.value != ";") {
            // A constructor that throws runs no destructor, so the prepared statement is finalized
            // here by hand.
            sqlite3_finalize(m_stmt);
            ThrowError(DB_E_ERRORSINCOMMAND,
                       "Only one statement may be run at a time [" + MaskLiterals(sql) + "]");
        }
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::Bind(const std::vector<CKXSqlParameter>& parameters) {
    // Any count mismatch throws before anything is bound; binding fewer would leave the remaining
    // parameters NULL without notice.
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    if (expected != static_cast<int>(parameters.size())) {
        ThrowError(E_INVALIDARG, "The statement has " + std::to_string(expected) +
                                     " parameters but " + std::to_string(parameters.size()) +
                                     " values were given [" + MaskLiterals(m_sql) + "]");
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        // Engine parameter indexes start at 1.
        BindValue(static_cast<int>(i) + 1, parameters[i]);
    }
}

void Statement::BindValue(int index, const CKXSqlParameter& parameter) {
    const int rc = std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CString>) {
                // SQLITE_TRANSIENT makes the engine take its own copy, so the CString may go away
                // before the statement steps.
                return sqlite3_bind_text(m_stmt, index, value.GetString(), value.GetLength(),
                                         SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, long>) {
                return sqlite3_bind_int64(m_stmt, index, value);
            } else if constexpr (std::is_same_v<T, double>) {
                // NaN is stored as NULL, not as a number.
                return std::isnan(value) ? sqlite3_bind_null(m_stmt, index)
                                         : sqlite3_bind_double(m_stmt, index, value);
            } else {
                if (value.GetStatus() == COleDateTime::null) {
                    return sqlite3_bind_null(m_stmt, index);
                }
                if (value.GetStatus() != COleDateTime::valid) {
                    ThrowError(E_INVALIDARG,
                               "An invalid date cannot be stored [" + MaskLiterals(m_sql) + "]");
                }
                // A valid date is stored as its m_dt double, the REAL form that the Jet type
                // translation gives date columns.
                return sqlite3_bind_double(m_stmt, index, value.m_dt);
            }
        },
        parameter.GetValue());
    if (rc != SQLITE_OK) {
        ThrowEngineError(m_db, rc, "A value could not be bound", m_sql);
    }
}

bool Statement::Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Any other code, SQLITE_BUSY included, is thrown; ThrowEngineError never returns.
    ThrowEngineError(m_db, rc, "The statement failed", m_sql);
}

void Statement::Run() {
    // Rows are stepped over and dropped, for statements whose result is not read.
    while (Step()) {
    }
}

int Statement::ColumnCount() const {
    return sqlite3_column_count(m_stmt);
}

std::string Statement::ColumnName(int column) const {
    const char* name = sqlite3_column_name(m_stmt, column);
    return name ? name : "";
}

Value Statement::ColumnValue(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return static_cast<long long>(sqlite3_column_int64(m_stmt, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_stmt, column);
        case SQLITE_NULL:
            return std::monostate();
        default: {
            // Text and blobs both land here. The text pointer is taken before the byte count so
            // the count matches the text form, and the explicit length keeps embedded zero bytes.
            const auto* text = sqlite3_column_text(m_stmt, column);
            return std::string(reinterpret_cast<const char*>(text),
                               static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
        }
    }
}

void Execute(sqlite3* db, const std::string& sql) {
    // The temporary Statement is finalized at the end of this full expression, also when Run
    // throws.
    Statement(db, sql).Run();
}

}  // namespace kxv::db
