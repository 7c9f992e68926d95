// Where the validation database is, and how the commands open it.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/Session.h"
#include "datamanager/CKXVDataManager.h"
#include "manager/CKXVManager.h"

namespace kxv::commands {

// --db when given, else the setting KXV_DB, else
// $XDG_DATA_HOME/kxvalidation/KXValidationData.mdb.
std::string ValidationDatabasePath(const std::string& option);

// Opens the session's validation database as a host does, for a command that writes: a new
// protected file (and its folder) is set up when none exists yet, an older one upgraded.
// Failures throw std::runtime_error with one line that names the file: a password that does
// not fit, a file that is not a validation database (left untouched), or the database error.
// Changes through it are the caller's: the account it signs in as (SignInCaller), else the
// actor it names.
std::unique_ptr<CKXVDataManager> OpenValidationDatabase(const Session& session);
// The same with the changes (an upgrade on opening among them) made as the actor given, who
// was signed in already.
std::unique_ptr<CKXVDataManager> OpenValidationDatabase(const Session& session,
                                                        const kxv::accounts::Actor& actor);
// The same for a command that writes to a database that must exist already (no file at the
// path is a UsageError; nothing is created).
std::unique_ptr<CKXVDataManager> OpenExistingValidationDatabase(const Session& session);
// A key change (db rekey --new-key-file) cut short after the database took the new key and
// before the key file was replaced leaves that key only in the pending key file: when it opens
// the session's database, the key file takes it now, and the session is told. Every opening
// here does this first.
void FinishInterruptedKeyChange(const Session& session);
// Opens an existing validation database for a command that only reads; the file is never
// written. No file at the path is a UsageError; a database that needs an upgrade first, or any
// other failure, a std::runtime_error.
std::unique_ptr<CKXVDataManager> ReadValidationDatabase(const Session& session);
// The session's database path when a file is there; else (a dangling link too) a UsageError.
const std::string& ExistingDatabase(const Session& session);
// The failures of an opening, in the words every command uses.
std::runtime_error PasswordDoesNotFit(const std::string& path);
std::runtime_error NotValidationDatabase(const std::string& path);
// What the integrity check finds wrong with the file that open opens into database, in its
// words; damage the engine meets while opening is the first fault ("damaged: ..."). Damage is
// an answer here, not a failure. Other failures of open throw.
std::vector<std::string> IntegrityFaults(CKXDatabase& database, const std::function<void()>& open);

}  // namespace kxv::commands
