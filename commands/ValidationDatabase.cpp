// Opening the validation database.
#include "commands/ValidationDatabase.h"

#include <filesystem>
#include <stdexcept>

#include "commands/UsageError.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/ComError.h"
#include "platform/utility/CKaxonInterface.h"
#include "platform/utility/Settings.h"

namespace kxv::commands {

std::string ValidationDatabasePath(const std::string& option) {
    // Precedence: a non-empty option, then a non-empty KXV_DB setting, then the data home default.
    if (!option.empty()) {
        return option;
    }
    const CString setting = GetSetting("KXV_DB");
    if (!setting.IsEmpty()) {
        return setting.str();
    }
    return (GetDataHome() + "/kxvalidation/KXValidationData.mdb").str();
}

void FinishInterruptedKeyChange(const Session& session) {
    const std::string& path = session.database;
    if (!GetSetting("KXV_DB_PASSWORD").IsEmpty()) {
        return;  // the key file is not in use
    }
    CString pending;
    std::error_code error;
    // Nothing is done without a pending key or without anything at the path; symlink_status counts
    // a dangling link as present.
    if (!CKaxonInterface::ReadPendingKXDatabaseKey(pending) ||
        !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return;
    }
    // The pending key is proved by opening the database with it, and committed to the key file
    // only when the database accepts it. An exception other than _com_error propagates.
    try {
        CKXDatabase probe;
        probe.OpenForReading(path.c_str(), pending);
    } catch (const _com_error&) {
        return;  // a change cut short before the database took the key: the old key stands
    }
    CKaxonInterface::CommitPendingKXDatabaseKey();
    Note(session, "finished a key change that was cut short; " +
                      CKaxonInterface::GetKXDatabaseKeyFilePath().str() +
                      " now holds the database's key");
}

namespace {

// T on the database at path, turning its failures into one line.
template <typename T, typename... Arguments>
std::unique_ptr<T> Open(const Session& session, Arguments... arguments) {
    // Every opening settles an interrupted key change first, before T's constructor reaches the
    // database.
    FinishInterruptedKeyChange(session);
    const std::string& path = session.database;
    try {
        return std::make_unique<T>(path.c_str(), arguments...);
    } catch (const _com_error& error) {
        // Each known COM code becomes its own one-line message; any other code gets the engine's
        // message appended.
        if (error.Error() == DB_SEC_E_AUTH_FAILED) {
            throw PasswordDoesNotFit(path);
        }
        if (error.Error() == KXV_E_UPGRADE_NEEDED) {
            throw std::runtime_error(path +
                                     " needs an upgrade before it can be read: run 'kxv db "
                                     "upgrade' (or any command that writes)");
        }
        if (error.Error() == STG_E_ACCESSDENIED) {
            throw std::runtime_error("the validation database " + path +
                                     " cannot be written by this user");
        }
        throw std::runtime_error("cannot open the validation database " + path + ": " +
                                 error.ErrorMessage().str());
    } catch (int) {
        throw NotValidationDatabase(path);
    }
}

// Makes the folder of a database that is still to be made.
void MakeFolderFor(const std::string& path) {
    std::error_code error;
    // An existing path, a dangling link included, needs no folder. A bare file name has an empty
    // parent, so none is made.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        MakePrivateFolders(folder.string());
    }
}

// The caller of the session signed in on the database just opened.
std::unique_ptr<CKXVDataManager> SignedIn(std::unique_ptr<CKXVDataManager> manager,
                                          const Session& session) {
    manager->SetActor(SignInCaller(manager->GetDatabase(), session));
    return manager;
}

}  // namespace

const std::string& ExistingDatabase(const Session& session) {
    std::error_code error;
    // status follows links, so a dangling link counts as no database here, though MakeFolderFor
    // treats it as present.
    if (!std::filesystem::exists(std::filesystem::status(session.database, error))) {
        throw UsageError("no validation database at " + session.database);
    }
    return session.database;
}

std::runtime_error PasswordDoesNotFit(const std::string& path) {
    return std::runtime_error("the database password does not fit " + path +
                              " (see KXV_DB_PASSWORD), or it is not a database");
}

std::runtime_error NotValidationDatabase(const std::string& path) {
    return std::runtime_error(path + " is not a validation database; it was left as it is");
}

std::unique_ptr<CKXVDataManager> OpenValidationDatabase(const Session& session) {
    // The named actor makes the changes of the opening; SignedIn then replaces it with the caller
    // signed in on the opened database.
    const kxv::accounts::Actor named = NamedActor(session.caller);
    MakeFolderFor(session.database);
    return SignedIn(Open<CKXVDataManager>(session, false, true, named), session);
}

std::unique_ptr<CKXVDataManager> OpenValidationDatabase(const Session& session,
                                                        const kxv::accounts::Actor& actor) {
    MakeFolderFor(session.database);
    // There is no SignedIn here: the actor given stays the data manager's actor.
    return Open<CKXVDataManager>(session, false, true, actor);
}

std::unique_ptr<CKXVDataManager> OpenExistingValidationDatabase(const Session& session) {
    const kxv::accounts::Actor named = NamedActor(session.caller);
    ExistingDatabase(session);
    return SignedIn(Open<CKXVDataManager>(session, false, true, named), session);
}

std::unique_ptr<CKXVDataManager> ReadValidationDatabase(const Session& session) {
    ExistingDatabase(session);
    return Open<CKXVDataManager>(session, CKXVDataManager::ReadOnly{});
}

std::vector<std::string> IntegrityFaults(CKXDatabase& database, const std::function<void()>& open) {
    try {
        open();
        return database.CheckIntegrity();
    } catch (const _com_error& error) {
        // Only a corrupt-file error becomes a fault; integrity faults of a database that opened
        // come from CheckIntegrity as they are.
        if (error.Error() != STG_E_DOCFILECORRUPT) {
            throw;
        }
        return {"damaged: " + error.Description().str()};
    }
}

}  // namespace kxv::commands
