// Checking, backing up, rekeying, upgrading and setting the validation database.
#include "commands/Database.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/io/DurableFile.h"
#include "platform/types/ComError.h"
#include "platform/utility/CKaxonInterface.h"
#include "platform/utility/Settings.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"
#include "stores/CGeneralInfoTbl.h"

namespace kxv::commands {

namespace {

// Opens the file for reading with its password; a password that does not fit is one line.
void OpenForReading(CKXDatabase& database, const Session& session) {
    FinishInterruptedKeyChange(session);
    const std::string& path = session.database;
    try {
        database.OpenForReading(path.c_str(), CKaxonInterface::GetKXDatabasePassword());
    } catch (const _com_error& error) {
        if (error.Error() == DB_SEC_E_AUTH_FAILED) {
            throw PasswordDoesNotFit(path);
        }
        throw;
    }
}

// Demands the identity of a validation database, whatever the layout of its tables.
void RequireIdentity(CKXDatabase& database, const std::string& path) {
    if (!CGeneralInfoTbl(database).IsIdentityValid()) {
        throw NotValidationDatabase(path);
    }
}

// The actor of an upgrade, signed in on the file as it is when caller.as is given.
kxv::accounts::Actor UpgradeActor(const Session& session) {
    if (session.caller.as.empty()) {
        return NamedActor(session.caller);
    }
    CKXDatabase database;
    database.Open(session.database.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false);
    return SignInCaller(database, session);
}

}  // namespace

std::vector<std::string> CheckDatabase(const Session& session) {
    ExistingDatabase(session);
    CKXDatabase database;
    std::vector<std::string> problems =
        IntegrityFaults(database, [&] { OpenForReading(database, session); });
    const bool damaged = !problems.empty() && problems.front().rfind("damaged:", 0) == 0;
    if (!damaged && !CGeneralInfoTbl(database).IsIdentityValid()) {
        problems.push_back("the identity record of a validation database is missing or wrong");
    }
    if (problems.empty()) {
        const kxv::audit::VerifyResult audit = kxv::audit::Verify(database);
        for (const std::string& fault : audit.faults) {
            problems.push_back("audit trail: " + fault);
        }
    }
    return problems;
}

std::string BackupPath(const std::string& file) {
    const std::string folder(kxv::GetSetting("KXV_BACKUP_DIR").GetString());
    if (folder.empty()) {
        return file;
    }
    if (file.find('/') != std::string::npos || file == "." || file == "..") {
        throw UsageError("a backup goes into the backup folder " + folder +
                         "; give it a file name without a folder, not " + file);
    }
    kxv::MakePrivateFolders(folder);
    return folder + "/" + file;
}

void BackupDatabase(const Session& session, const BackupRequest& request) {
    const std::string& path = ExistingDatabase(session);
    const std::string file = BackupPath(request.file);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        throw UsageError(file + " exists; a backup never replaces a file");
    }
    FinishInterruptedKeyChange(session);
    // The backup is recorded in the database (and in the copy), so it is opened for writing;
    // its identity is checked on that connection before anything is written.
    CKXDatabase database;
    bool checked = false;
    try {
        database.Open(path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false,
                      [&](CKXDatabase& opened) {
                          RequireIdentity(opened, path);
                          checked = true;
                      });
    } catch (const _com_error& failure) {
        if (!checked && failure.Error() == DB_SEC_E_AUTH_FAILED) {
            throw PasswordDoesNotFit(path);
        }
        if (!checked && failure.Error() != STG_E_ACCESSDENIED) {
            throw;  // the engine's word: an empty or damaged file
        }
        if (!checked) {
            // A file this user cannot write is refused before it is opened: one that is not
            // a validation database is still named so, as the file is only read to tell.
            CKXDatabase probe;
            OpenForReading(probe, session);
            RequireIdentity(probe, path);
        }
        throw std::runtime_error("cannot write the audit trail of " + path + ": " +
                                 failure.ErrorMessage().str());
    }
    const kxv::accounts::Actor actor = SignInCaller(database, session);
    CKXVDataManager::BackupTo(database, actor, path.c_str(), file.c_str());
}

RekeyResult RekeyDatabase(const Session& session, const RekeyRequest& request) {
    const std::string& path = ExistingDatabase(session);
    // A pending key that opens the database is its key: taken into the key file first, never
    // thrown away below as the leftover of an attempt that did not get as far.
    FinishInterruptedKeyChange(session);
    const CString oldKey = CKaxonInterface::GetKXDatabasePassword();
    {
        CKXDatabase probe;
        OpenForReading(probe, session);
        RequireIdentity(probe, path);
    }
    // The acting account's password first, then the new one.
    Session acting = session;
    if (!session.caller.as.empty()) {
        CheckName("user name", session.caller.as);
        if (!session.password) {
            throw UsageError("no password can be asked here for " + session.caller.as);
        }
        const std::string password = session.password("Password of " + session.caller.as + ": ");
        acting.password = [password](const std::string&) { return password; };
    }
    const std::string keyFile = CKaxonInterface::GetKXDatabaseKeyFilePath().str();
    const std::string newKeyFile = keyFile + ".new";
    CString newKey;
    if (request.newKeyFile) {
        // Left by an attempt cut short before the database took its key.
        std::remove(newKeyFile.c_str());
        newKey = CKaxonInterface::WriteNewKXDatabaseKeyFile(newKeyFile.c_str());
    } else {
        const std::string password = request.newPassword ? request.newPassword() : std::string();
        if (password.empty()) {
            throw UsageError("the new password is empty; nothing was changed");
        }
        newKey = password.c_str();
    }
    try {
        CKXDatabase database;
        try {
            database.Open(path.c_str(), "", oldKey, true);
        } catch (const _com_error& error) {
            throw std::runtime_error("cannot have " + path +
                                     " to itself: " + error.ErrorMessage().str() +
                                     "; close the programs that use it and try again");
        }
        const kxv::accounts::Actor actor = SignInCaller(database, acting);
        CKXVDataManager::ChangePassword(database, actor, path.c_str(), newKey, oldKey,
                                        request.newKeyFile ? "key file" : "password");
    } catch (...) {
        if (request.newKeyFile) {
            std::remove(newKeyFile.c_str());
        }
        throw;
    }
    if (!request.newKeyFile) {
        return {};
    }
    // The database is already under the new key: until this rename, the key is in newKeyFile,
    // never lost.
    try {
        kxv::io::Rename(newKeyFile, keyFile);
    } catch (const std::system_error& error) {
        throw std::runtime_error("the database has its new key, but " + keyFile +
                                 " could not be replaced: the key is in " + newKeyFile + ": " +
                                 error.code().message());
    }
    RekeyResult result{keyFile, {}};
    if (!GetSetting("KXV_DB_PASSWORD").IsEmpty()) {
        result.notes.push_back("unset KXV_DB_PASSWORD: it no longer fits the database");
    }
    return result;
}

UpgradeOutcome UpgradeDatabase(const Session& session) {
    const std::string& path = ExistingDatabase(session);
    try {
        const CKXVDataManager reader(path.c_str(), CKXVDataManager::ReadOnly{});
        CKXDatabase probe;
        OpenForReading(probe, session);
        if (kxv::audit::CoversRecords(probe)) {
            if (!kxv::accounts::NeedsUpgrade(probe)) {
                return UpgradeOutcome::UpToDate;
            }
            probe.Close();
            OpenValidationDatabase(session, UpgradeActor(session));
            return UpgradeOutcome::Upgraded;
        }
        const bool audited = kxv::audit::HasTable(probe);
        probe.Close();
        // A database made before the audit trail: its chain starts with this upgrade. One
        // whose trail does not cover its records yet: they are recorded as they are now.
        OpenValidationDatabase(session, UpgradeActor(session));
        return audited ? UpgradeOutcome::RecordsCovered : UpgradeOutcome::TrailStarted;
    } catch (const _com_error& error) {
        if (error.Error() != KXV_E_UPGRADE_NEEDED) {
            ReadValidationDatabase(session);  // fails again, with the usual line
            throw;
        }
    } catch (int) {
        ReadValidationDatabase(session);
        throw;
    }
    OpenValidationDatabase(session, UpgradeActor(session));
    return UpgradeOutcome::Upgraded;
}

namespace {

// The database of a setting's change, opened as the system user's, and the administrator who
// makes it, signed in once it is known there is one.
template <typename Change>
void ChangeSetting(const Session& session, Change change) {
    ExistingDatabase(session);
    // Opened as the system user's; the administrator signs in once it is known there is one.
    Session opening = session;
    opening.caller = Caller();
    const std::unique_ptr<CKXVDataManager> manager = OpenValidationDatabase(opening);
    CKXDatabase& database = manager->GetDatabase();
    const std::vector<kxv::accounts::Account> accounts = kxv::accounts::ListAccounts(database);
    if (std::none_of(accounts.begin(), accounts.end(), [](const kxv::accounts::Account& account) {
            return account.role == kxv::accounts::kAdministrator;
        })) {
        throw UsageError(
            "CFR mode is switched by an administrator: add one first (kxv users "
            "add NAME --full-name TEXT --role administrator)");
    }
    const kxv::accounts::Actor admin = SignInAdministrator(database, session);
    try {
        change(database, admin);
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

}  // namespace

CfrModeResult SetCfrMode(const Session& session, const CfrModeRequest& request) {
    CfrModeResult result;
    ChangeSetting(session, [&](CKXDatabase& database, const kxv::accounts::Actor& admin) {
        result.recoveryCode = kxv::accounts::SetCfr(database, admin, request.on);
    });
    return result;
}

void SetDatabaseSetting(const Session& session, const SettingRequest& request) {
    if (!kxv::accounts::IsRuleSetting(request.name)) {
        throw UsageError("unknown setting " + Printable(request.name));
    }
    ChangeSetting(session, [&](CKXDatabase& database, const kxv::accounts::Actor& admin) {
        kxv::accounts::SetRuleSetting(database, admin, request.name, request.value);
    });
}

}  // namespace kxv::commands
