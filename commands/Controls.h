// The control numbers of the validation database: listed, added by hand or imported from a
// signed control kit database, activated or deactivated (offered for validation or not),
// renamed with their runs, or given a new expiration date.
#pragma once

#include <string>
#include <vector>

#include "commands/Session.h"
#include "datamanager/CKXVDataManager.h"

namespace kxv::commands {

// The word that clears an expiration date.
constexpr char kNoExpirationDate[] = "none";

// Every control number, newest first, read without writing.
std::vector<CKXControlNumberData> ListControlNumbers(const Session& session);

struct ControlStatesRequest {
    std::vector<std::string> numbers;
    bool activate = true;  // offered for validation; false: no longer offered
};
// Sets the state of every number, each checked before any is written (UsageError for a bad
// name or a number the database lacks). Notes: a number of a specification that is never
// offered was activated; no number is active afterwards. The numbers changed, in the order
// given.
std::vector<CKXControlNumberData> ChangeControlStates(const Session& session,
                                                      const ControlStatesRequest& request);

struct RenameControlRequest {
    std::string oldNumber;
    std::string newNumber;
};
// Renames a control number with all its runs; UsageError for a bad or empty name, an unknown
// old number or a new number in use.
void RenameControl(const Session& session, const RenameControlRequest& request);

struct ExpireControlRequest {
    std::string number;
    std::string date;  // YYYY-MM-DD, or kNoExpirationDate
};
// Sets the expiration date of a control number and returns it (the null date of the data
// manager for none); UsageError for a bad name or date or an unknown number.
COleDateTime ExpireControl(const Session& session, const ExpireControlRequest& request);

struct AddControlRequest {
    std::string number;
    std::string specification;
    std::string expires;  // YYYY-MM-DD, today or later
    bool inactive = false;
};
// Adds a control number by hand; UsageError for a bad or empty name, a date that is not one or
// has passed (all before the database is opened), an unknown specification or a number in use.
void AddControl(const Session& session, const AddControlRequest& request);

struct ImportControlsRequest {
    std::string kitFile;
    // Public keys of the kit makers; none: every file of the trusted kit keys folder.
    std::vector<std::string> trust;
};
struct ImportedControl {
    std::string number;
    std::string specification;
    COleDateTime expiration;
};
struct PassedOverControl {
    std::string number;
    std::string reason;
};
struct ImportControlsResult {
    std::vector<ImportedControl> added;      // active from now on
    std::vector<PassedOverControl> skipped;  // in the database already
    std::vector<PassedOverControl> refused;  // not trusted, or not fit for this database
    bool noFinalNumber = false;              // the kit database holds no final number
};
// Adds the final control numbers of a control kit database that verify against a trusted key.
// No trusted key, a key file that is not one or a kit file that cannot be read is a
// UsageError before the validation database is opened.
ImportControlsResult ImportControls(const Session& session, const ImportControlsRequest& request);

}  // namespace kxv::commands
