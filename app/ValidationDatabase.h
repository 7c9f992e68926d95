// Where the kxv program finds the validation database, and how it opens it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "manager/CKXVManager.h"

namespace kxv::app {

// --db when given, else the setting KXV_DB, else
// $XDG_DATA_HOME/kxvalidation/KXValidationData.mdb.
std::string ValidationDatabasePath(const std::string& option);

// Opens the validation database at path as a host does, for a command that writes: a new
// protected file (and its folder) is set up when none exists yet, an older one upgraded.
// Failures throw std::runtime_error with one line that names the file: a password that does
// not fit, a file that is not a validation database (left untouched), or the database error.
// Changes through it are actor's (the default: the system user, not signed in).
std::unique_ptr<CKXVDataManager> OpenValidationDatabase(
    const std::string& path, const kxv::accounts::Actor& actor = kxv::accounts::Actor());
// The same for a command that writes to a database that must exist already (no file at path
// is a UsageError; nothing is created).
std::unique_ptr<CKXVDataManager> OpenExistingValidationDatabase(const std::string& path);
// A key change (db rekey --new-key-file) cut short after the database took the new key and
// before the key file was replaced leaves that key only in the pending key file: when it opens
// the database at path, the key file takes it now. Every opening below does this first.
void FinishInterruptedKeyChange(const std::string& path);
// Opens an existing validation database for a command that only reads; the file is never
// written. No file at path is a UsageError; a database that needs an upgrade first, or any
// other failure, a std::runtime_error.
std::unique_ptr<CKXVDataManager> ReadValidationDatabase(const std::string& path);
// What the integrity check finds wrong with the file that open opens into database, in its
// words; damage the engine meets while opening is the first fault ("damaged: ..."). Damage is
// an answer here, not a failure. Other failures of open throw.
std::vector<std::string> IntegrityFaults(CKXDatabase& database, const std::function<void()>& open);

}  // namespace kxv::app
