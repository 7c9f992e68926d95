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
    // The password of a database that exists already: the setting, or the key file. A key is
    // never made here; without either, the _com_error names the key file and the setting.
    static CString GetKXDatabasePassword();
    // Where the key file is kept.
    static CString GetKXDatabaseKeyFilePath();
    // Writes a new random key to path (mode 0600) and returns it; path must not exist yet.
    static CString WriteNewKXDatabaseKeyFile(const CString& path);
    // Where a key change keeps the new key until the database has taken it.
    static CString GetPendingKXDatabaseKeyFilePath();
    // The key of a pending key change; false when there is none.
    static bool ReadPendingKXDatabaseKey(CString& key);
    // Moves the pending key into the key file, replacing it. Throws _com_error on failure.
    static void CommitPendingKXDatabaseKey();
};
