// Opening the validation database from the kxv program.
#include "app/ValidationDatabase.h"

#include <filesystem>
#include <stdexcept>

#include "platform/types/ComError.h"
#include "platform/utility/Settings.h"

namespace kxv::app {

// The first non-empty source wins. For example, with no --db and KXV_DB unset, the path is the
// data home followed by /kxvalidation/KXValidationData.mdb.
std::string ValidationDatabasePath(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    const CString setting = GetSetting("KXV_DB");
    if (!setting.IsEmpty()) {
        return setting.str();
    }
    return (GetDataHome() + "/kxvalidation/KXValidationData.mdb").str();
}

namespace {

// Makes the folder of a new database, then T on it, turning its failures into one line.
template <typename T, typename... Arguments>
std::unique_ptr<T> Open(const std::string& path, Arguments... arguments) {
    // Folders are made only when no file exists at path yet. A bare file name has an empty parent,
    // so nothing is made for it.
    if (!std::filesystem::exists(path)) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) {
            MakePrivateFolders(folder.string());
        }
    }
    try {
        return std::make_unique<T>(path.c_str(), arguments...);
    } catch (const _com_error& error) {
        if (error.Error() == DB_SEC_E_AUTH_FAILED) {
            throw std::runtime_error("the database password does not fit " + path +
                                     " (see KXV_DB_PASSWORD), or it is not a database");
        }
        throw std::runtime_error("cannot open the validation database " + path + ": " +
                                 error.ErrorMessage().str());
    } catch (int) {
        throw std::runtime_error(path + " is not a validation database");
    }
}

}  // namespace

std::unique_ptr<CKXVDataManager> OpenValidationDatabase(const std::string& path) {
    return Open<CKXVDataManager>(path, false, true);
}

std::unique_ptr<CKXVManager> OpenValidationManager(const std::string& path) {
    return Open<CKXVManager>(path);
}

}  // namespace kxv::app
