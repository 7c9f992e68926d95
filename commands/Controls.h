// The control numbers of the validation database: listed, added by hand or imported from a
// signed control kit database, activated or deactivated (offered for validation or not),
// renamed with their runs, or given a new expiration date.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/Session.h"
#include "datamanager/CKXVDataManager.h"

namespace kxv::commands {

// The word that clears an expiration date.
constexpr char kNoExpirationDate[] = "none";

// Every control number, newest first, read without writing.
std::vector<CKXControlNumberData> ListControlNumbers(const Session& session);

// How many days ahead controls list warns of an expiration date: the setting, else 30.
constexpr char kExpiryWarningSetting[] = "KXV_CONTROL_EXPIRY_WARNING_DAYS";
constexpr long kDefaultExpiryWarningDays = 30;
constexpr long kMaxExpiryWarningDays = 3650;

// A control number with how near it is to its expiration date, by calendar day in local time.
struct ListedControl {
    CKXControlNumberData data;
    bool expired = false;               // its date has passed
    std::optional<long> expiresInDays;  // days left (0: today), when within the warning's reach
};
// Every control number, newest first, read without writing. A setting that is not a whole
// number of days up to kMaxExpiryWarningDays is a UsageError before the database is opened.
std::vector<ListedControl> ListControls(const Session& session);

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
