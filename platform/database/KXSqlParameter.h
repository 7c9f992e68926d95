// CKXSqlParameter: a value bound to one '?' of a statement, beside the statement text.
// Every value that comes from outside travels this way, never inside the SQL text.
#pragma once

#include <variant>
#include <vector>

#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CKXSqlParameter {
public:
    // A null date is bound as SQL NULL; a NaN double too.
    using Value = std::variant<CString, long, double, COleDateTime>;

    CKXSqlParameter(const CString& value) : m_value(value) {}          // NOLINT: implicit by design
    CKXSqlParameter(const char* value) : m_value(CString(value)) {}    // NOLINT
    CKXSqlParameter(int value) : m_value(static_cast<long>(value)) {}  // NOLINT
    CKXSqlParameter(long value) : m_value(value) {}                    // NOLINT
    CKXSqlParameter(double value) : m_value(value) {}                  // NOLINT
    CKXSqlParameter(const COleDateTime& value) : m_value(value) {}     // NOLINT

    const Value& GetValue() const { return m_value; }

private:
    Value m_value;
};

using KXSqlParameters = std::vector<CKXSqlParameter>;
