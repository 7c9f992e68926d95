// CKXRowReader: the rows of one query, read one at a time as the engine produces them, for
// reads too long to hold at once (a history of many runs). Read-only; the SQL is the engine's
// own dialect, and every value travels as a parameter.
#pragma once

#include <memory>

#include "platform/database/KXDatabase.h"
#include "platform/database/KXSqlParameter.h"
#include "platform/types/COleDateTime.h"
#include "platform/types/CString.h"

class CKXRowReader {
public:
    // Prepares the query with a value for each '?'; failures throw _com_error.
    CKXRowReader(CKXDatabase& database, const CString& sql, const KXSqlParameters& parameters = {});
    ~CKXRowReader();
    CKXRowReader(const CKXRowReader&) = delete;
    CKXRowReader& operator=(const CKXRowReader&) = delete;

    // Moves to the next row; false after the last.
    bool Next();
    // The current row's columns, counted from 0. NULL reads as NaN, 0, an empty text or a
    // null date.
    double GetDouble(int column) const;
    long GetLong(int column) const;
    CString GetString(int column) const;
    COleDateTime GetDateTime(int column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
