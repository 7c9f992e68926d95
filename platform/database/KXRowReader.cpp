// Streams the rows of a query through the database layer's prepared statement.
#include "platform/database/KXRowReader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/database/Engine.h"

// The statement is prepared on the database's connection when the reader is built. Each Next steps
// it once, so the getters read the row for which the last Next returned true.
struct CKXRowReader::Impl {
    kxv::db::Statement statement;
    Impl(sqlite3* db, const std::string& sql) : statement(db, sql) {}
};

CKXRowReader::CKXRowReader(CKXDatabase& database, const CString& sql,
                           const KXSqlParameters& parameters)
    : m_impl(std::make_unique<Impl>(database.Connection(), sql.str())) {
    // Parameters are bound once, before the first step; the same reader cannot be run again with
    // other values.
    m_impl->statement.Bind(parameters);
}

CKXRowReader::~CKXRowReader() = default;

bool CKXRowReader::Next() {
    return m_impl->statement.Step();
}

// Integers widen to double. Text is parsed by strtod, so "12.5kg" reads as 12.5 and "abc" as 0.
// NULL gives NaN, which GetDateTime relies on to tell a null date.
double CKXRowReader::GetDouble(int column) const {
    const kxv::db::Value value = m_impl->statement.ColumnValue(column);
    if (const double* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const long long* i = std::get_if<long long>(&value)) {
        return static_cast<double>(*i);
    }
    if (const std::string* s = std::get_if<std::string>(&value)) {
        return std::strtod(s->c_str(), nullptr);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Reals are truncated toward zero, not rounded: 2.9 reads as 2 and -2.9 as -2. Text goes through
// strtol in base 10, so "3.7" reads as 3.
long CKXRowReader::GetLong(int column) const {
    const kxv::db::Value value = m_impl->statement.ColumnValue(column);
    if (const long long* i = std::get_if<long long>(&value)) {
        return static_cast<long>(*i);
    }
    if (const double* d = std::get_if<double>(&value)) {
        return static_cast<long>(*d);
    }
    if (const std::string* s = std::get_if<std::string>(&value)) {
        return std::strtol(s->c_str(), nullptr, 10);
    }
    return 0;
}

// Reals print with %.15g, so 0.1 gives "0.1". A NULL reads as an empty text, the same as a stored
// empty string.
CString CKXRowReader::GetString(int column) const {
    const kxv::db::Value value = m_impl->statement.ColumnValue(column);
    if (const std::string* s = std::get_if<std::string>(&value)) {
        return CString(*s);
    }
    if (const long long* i = std::get_if<long long>(&value)) {
        return CString(std::to_string(*i));
    }
    if (const double* d = std::get_if<double>(&value)) {
        CString text;
        text.Format("%.15g", *d);
        return text;
    }
    return CString();
}

// A date is read as its number, so text such as "45000.5" gives that day count. Only NULL, through
// GetDouble's NaN, becomes the null date.
COleDateTime CKXRowReader::GetDateTime(int column) const {
    const double value = GetDouble(column);
    if (std::isnan(value)) {
        return COleDateTime::Null();
    }
    return COleDateTime(value);
}
