// Care of the validation database file: a check of its pages, references and identity, a
// consistent encrypted backup, a new password or key file, an upgrade of an older layout, and
// its CFR mode. Each works on the session's database, which must exist (no file there is a
// UsageError, before anything else); a password that does not fit it, or a file that is not a
// validation database, is a std::runtime_error with one line naming the file, and the file is
// left as it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/Session.h"

namespace kxv::commands {

// What is wrong with the file, one line each: damage the engine meets ("damaged: ..."), then
// faults of its pages and references, a missing or wrong identity record, and, on a file sound
// so far, the faults of its audit trail ("audit trail: ..."). Empty: the file is sound. The file
// is only read.
std::vector<std::string> CheckDatabase(const Session& session);

struct BackupRequest {
    std::string file;  // where the copy goes; never a file that exists
};

// Where the backup of request.file goes: that path, or where the setting KXV_BACKUP_DIR names
// a backup folder (the instrument service's, whose callers never name its paths) the file of
// that name in that folder, made private when missing; a file name with a folder is then a
// UsageError.
std::string BackupPath(const std::string& file);
// Writes a consistent copy of the database, encrypted with the same password, to
// BackupPath(request.file); the backup is recorded in the audit trail of both, as the caller's
// (signed in as caller.as when given). A file at request.file (a link too) is a UsageError. The
// database is opened once, and checked on that connection before anything is written to it.
void BackupDatabase(const Session& session, const BackupRequest& request);

struct RekeyRequest {
    // A new random key, kept in the key file (made now), instead of a new password.
    bool newKeyFile = false;
    // The new password, asked when newKeyFile is false, after the file was checked and the
    // account of caller.as was asked its password. An empty one is a UsageError.
    std::function<std::string()> newPassword;
};

struct RekeyResult {
    std::string keyFile;  // the key file that holds the new key; empty for a new password
    // Notes for the caller, to be given after it was told of the change (a setting
    // KXV_DB_PASSWORD in use no longer fits).
    std::vector<std::string> notes;
};

// Gives the database a new password or key, as a change of the caller's. A pending key left by
// an interrupted change is taken into the key file first. The database must be had alone. The
// new key is kept in the key file only after the database took it: until then it is in the
// pending key file, which a failure before the database took it removes.
RekeyResult RekeyDatabase(const Session& session, const RekeyRequest& request);

enum class UpgradeOutcome {
    UpToDate,        // nothing to do
    Upgraded,        // an older layout brought up to date
    RecordsCovered,  // its audit trail covers its records from here on
    TrailStarted,    // a database made before the audit trail: its trail starts here
};

// Brings the tables of an older layout up to date, as a change of the caller's (caller.as
// signed in on the file as it is, when given).
UpgradeOutcome UpgradeDatabase(const Session& session);

struct CfrModeRequest {
    bool on = false;
};

struct CfrModeResult {
    // The recovery code made when the mode was turned on without an unspent one: shown once,
    // it frees a locked administrator (kxv users unlock NAME --recovery-code).
    std::optional<std::string> recoveryCode;
};

// Switches the CFR mode. Needs an administrator account in the database (none: a UsageError)
// and caller.as signed in as one (another role, a refusal: a UsageError). The database is
// opened, and set up or upgraded when it needs it, as the system user's.
CfrModeResult SetCfrMode(const Session& session, const CfrModeRequest& request);

struct SettingRequest {
    std::string name;  // password-min-length, password-max-age-days or lockout-seconds
    std::string value;
};

// Changes a rule of the accounts, as SetCfrMode switches the mode. An unknown setting or a
// value it does not take is a UsageError.
void SetDatabaseSetting(const Session& session, const SettingRequest& request);

}  // namespace kxv::commands
