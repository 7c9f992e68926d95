// KXDatabaseUtilities: small look-ups on an open database that several stores share.
#pragma once

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"

class KXDatabaseUtilities {
public:
    // Whether some row of table holds value in column (exact text). The value is bound,
    // never put into the statement.
    static bool IsStringValueExistsInTbl(CKXDatabase& database, const CString& table,
                                         const CString& column, const CString& value);
};
