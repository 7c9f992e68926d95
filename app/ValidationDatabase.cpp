// Opening the validation database from the kxv program.
#include "app/ValidationDatabase.h"

#include <filesystem>

#include "platform/utility/CKaxonInterface.h"
#include "platform/utility/Settings.h"

namespace kxv::app {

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

std::unique_ptr<CKXDatabase> OpenValidationDatabase(const std::string& path) {
    auto database = std::make_unique<CKXDatabase>();
    const CString password = CKaxonInterface::GetNewKXDatabasePassword();
    if (!std::filesystem::exists(path)) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) {
            std::filesystem::create_directories(folder);
        }
        database->Open(path.c_str(), "", "", true);
        database->SetDatabasePassword(password, "");
        database->Close();
    }
    database->Open(path.c_str(), "", password, false);
    return database;
}

}  // namespace kxv::app
