// Preparing a new control kit database. The host tool receives these files ready-made; this
// is how they are made here.
#include "kitutility/ControlKitDatabase.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "kitutility/KitPasswords.h"
#include "kitutility/KitSignatures.h"
#include "platform/database/KXDatabase.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/Settings.h"
#include "stores/AuditTrail.h"

namespace kxv::kit {

namespace {

// The primary key on Control_Number allows each control number at most one row in this table.
constexpr char kCreateControlNumber[] =
    "Create Table ControlNumber(Control_Number string Constraint CN_Index PRIMARY KEY,"
    "Specification_Name string,Status long,Author string,ApprovedBy string,Comments string,"
    "Expiration_Date DateTime,Date_Time DateTime)";
constexpr char kCreateGeneralInfo[] =
    "Create Table GeneralInfo(VKUIdentifier string,Password_PFAED string,Password_PFF string,"
    "Database_Major long,Database_Minor long,Database_Build long)";

}  // namespace

// The setting is read again on every call, so a changed value applies to the next database opened
// or created. When the setting is unset, the fixed default shown is the key.
CString GetControlKitDatabasePassword() {
    return GetSetting("KXV_KIT_DB_PASSWORD", "VendraFiles");
}

void CreateControlKitDatabase(const CString& path, const CString& addPassword,
                              const CString& finalizePassword, const CKXDatabase::Operator& who) {
    std::error_code error;
    // An error while checking counts the same as an existing file. A location that cannot be
    // examined is therefore refused rather than written to.
    if (std::filesystem::exists(path.str(), error) || error) {
        throw std::runtime_error("The file " + path.str() + " exists already; it is not replaced.");
    }
    // Both hashes are made before any file is created, so a failure while hashing leaves nothing
    // behind.
    const CString addHash = HashKitPassword(addPassword);
    const CString finalizeHash = HashKitPassword(finalizePassword);

    // Built under a name of its own, then put in place: it never replaces a file that appeared
    // meanwhile, and a failure leaves no half-made database at path.
    const auto cannotMake = [&path](const std::string& reason) {
        return std::runtime_error("The file " + path.str() + " cannot be made: " + reason);
    };
    std::unique_ptr<kxv::io::DurableFile> made;
    try {
        made = std::make_unique<kxv::io::DurableFile>(path.str(), 0600, "new");
    } catch (const std::system_error& error) {
        // A DurableFile that cannot be set up gives the same runtime_error, naming path, as every
        // other failure here.
        throw cannotMake(error.code().message());
    }
    const std::string building = made->Temporary();
    const auto removeBuilding = [&building] {
        std::error_code ignored;
        // The database engine may leave write-ahead, shared-memory or journal files beside the
        // temporary file. Each one is removed, and errors are ignored, so nothing of a failed
        // build stays.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(building + suffix, ignored);
        }
    };
    try {
        CKXDatabase database;
        database.Open(building.c_str(), "", "", true);  // a new file, without a password yet
        database.ExecuteSqlCommand(kCreateControlNumber);
        database.ExecuteSqlCommand(kCreateGeneralInfo);
        database.ExecuteSqlCommand(
            "Insert into GeneralInfo(VKUIdentifier,Password_PFAED,Password_PFF,Database_Major,"
            "Database_Minor,Database_Build) values(?,?,?,?,?,?)",
            {"VKU-100", addHash, finalizeHash, 1, 0, 1});
        CreateKitSignaturesTable(database);
        CreateKitLockoutTable(database);
        kxv::audit::CreateTable(database);
        // The operator is set before the audit entry is appended, so that entry is recorded as the
        // work of who.
        database.SetOperator(who);
        kxv::audit::Append(database, {"kit.create", path.str(), std::nullopt,
                                      kxv::audit::JsonObject()
                                          .Text("file", path.str())
                                          .Text("identifier", "VKU-100")
                                          .Text("version", "1.0.001")
                                          .Str()});
        // The encryption password is set only after every table and row has been written. The file
        // is closed before it is placed, so the file that appears at path is complete.
        database.SetDatabasePassword(GetControlKitDatabasePassword(), "");
        database.Close();
        // Placing with KeepExisting fails when a file has appeared at path in the meantime. The
        // runtime_error thrown here is not a system_error, so the catch-all below removes the
        // temporary file and rethrows it.
        if (!made->Place(kxv::io::Placing::KeepExisting)) {
            throw cannotMake(std::strerror(EEXIST));
        }
    } catch (const std::system_error& error) {
        removeBuilding();
        throw cannotMake(error.code().message());
    } catch (...) {
        removeBuilding();
        throw;
    }
}

}  // namespace kxv::kit
