// Where the kxv program finds the validation database, and how it opens it.
#pragma once

#include <memory>
#include <string>

#include "platform/database/KXDatabase.h"

namespace kxv::app {

// --db when given, else the setting KXV_DB, else
// $XDG_DATA_HOME/kxvalidation/KXValidationData.mdb.
std::string ValidationDatabasePath(const std::string& option);

// Opens the validation database at path with its password, creating a new protected file
// (and its folder) when none exists yet.
std::unique_ptr<CKXDatabase> OpenValidationDatabase(const std::string& path);

}  // namespace kxv::app
