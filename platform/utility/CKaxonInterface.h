// CKaxonInterface: what the host application supplies to the module; here, the validation
// database password.
#pragma once

#include "platform/types/CString.h"

class CKaxonInterface {
public:
    // The setting KXV_DB_PASSWORD when set; otherwise the key kept in
    // $XDG_CONFIG_HOME/kxvalidation/db.key (~/.config when unset), which is created with
    // random content and mode 0600 on first use. Throws _com_error when the key cannot be
    // read or made. The password is never logged or printed.
    static CString GetNewKXDatabasePassword();
};
