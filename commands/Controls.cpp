// The control numbers' rules: which numbers exist, which dates are dates, what a kit may add.
#include "commands/Controls.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "kitutility/KitSignatures.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"
#include "stores/ExpiredControl.h"

namespace kxv::commands {

namespace {

// Control numbers of this specification are kept for their old runs but never offered.
constexpr char kNotOfferedSpecification[] = "Spec 3.0";

// A one-argument wrapper, so the name check can be passed to std::for_each and caught per record
// in ImportControls.
void CheckNumber(const std::string& number) {
    CheckName("control number", number);
}

// Returns the stored record so that callers can change it; a missing number is a UsageError that
// names the database path.
CKXControlNumberData Require(const CKXVDataManager& database, const std::string& number,
                             const std::string& path) {
    CKXControlNumberData data;
    if (!database.GetControlNumberData(number.c_str(), data)) {
        throw UsageError("no control number \"" + number + "\" in " + path);
    }
    return data;
}

// DATE is YYYY-MM-DD, or the word for no date.
COleDateTime ParseExpiration(const std::string& text) {
    // The word for no date matches in any letter case and yields the default date-time, which
    // stands for no expiration.
    if (CString(text.c_str()).CompareNoCase(kNoExpirationDate) == 0) {
        return CKaxUtility::GetDefaultDateTime();
    }
    COleDateTime date;
    // Exactly ten characters and a successful parse are both needed; unlike ParseNewExpiration,
    // this does not refuse a date that has passed.
    if (text.size() != 10 || !date.ParseDateTime(text.c_str())) {
        throw UsageError("expiration date \"" + text + "\" is not YYYY-MM-DD or \"" +
                         kNoExpirationDate + "\"");
    }
    return date;
}

// An expiration date for a new control number: YYYY-MM-DD, today or later.
COleDateTime ParseNewExpiration(const std::string& text) {
    COleDateTime date;
    int year = 0, month = 0, day = 0;
    char end = 0;
    // sscanf must return exactly 3. With the length held at ten, any character left after the day
    // fills end and makes the count 4: 2024-1-051 reads as 2024, 1, 05 and then '1'. SetDate and
    // the status check then reject field values that make no date.
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
        date.SetDate(year, month, day) != 0 || date.GetStatus() != COleDateTime::valid) {
        throw UsageError("expiration date \"" + text + "\" is not a date of the form YYYY-MM-DD");
    }
    // IsExpirationDateOK decides what counts as passed, and a failing date is refused before the
    // database is opened.
    if (!CKaxUtility::IsExpirationDateOK(date)) {
        throw UsageError("expiration date " + text + " has passed");
    }
    return date;
}

// The request's key files, else every file of $XDG_CONFIG_HOME/kxvalidation/trusted-kit-keys/;
// the revocations of that folder hold in both cases.
void LoadTrustedKeys(const ImportControlsRequest& request, kxv::kit::TrustedKitKeys& keys) {
    const std::string folder = kxv::GetConfigHome().str() + "/kxvalidation/trusted-kit-keys";
    try {
        // Any std::runtime_error from loading the keys becomes a UsageError carrying the same
        // message.
        kxv::kit::LoadTrustedKitKeys(request.trust, folder, keys);
    } catch (const std::runtime_error& failure) {
        throw UsageError(failure.what());
    }
    // An empty key set after loading is a UsageError that tells where keys can be put.
    if (keys.IsEmpty()) {
        throw UsageError(
            "no trusted kit key: give --trust PUBFILE or put the kit maker's public "
            "key into " +
            folder + "/");
    }
}

}  // namespace

std::vector<CKXControlNumberData> ListControlNumbers(const Session& session) {
    // Read through ReadValidationDatabase, while every command here that writes uses
    // OpenValidationDatabase.
    const std::unique_ptr<CKXVDataManager> database = ReadValidationDatabase(session);
    std::vector<CKXControlNumberData> all;
    database->GetAllControlNumbersData(all);
    return all;
}

std::vector<ListedControl> ListControls(const Session& session) {
    // An empty setting means the default number of warning days. Any other value must be a whole
    // number up to kMaxExpiryWarningDays, and WholeNumber returning nothing is a UsageError.
    const std::string setting = GetSetting(kExpiryWarningSetting).str();
    const std::optional<long long> warningDays =
        setting.empty() ? kDefaultExpiryWarningDays : WholeNumber(setting, kMaxExpiryWarningDays);
    if (!warningDays) {
        throw UsageError(std::string(kExpiryWarningSetting) + ": \"" + Printable(setting) +
                         "\" is not a number of days from 0 to " +
                         std::to_string(kMaxExpiryWarningDays));
    }
    std::vector<ListedControl> listed;
    // Each record is moved out of the returned vector, which the range-for keeps alive for the
    // whole loop.
    for (CKXControlNumberData& data : ListControlNumbers(session)) {
        ListedControl control;
        control.data = std::move(data);
        const std::optional<long> days =
            kxv::store::DaysUntilExpiration(control.data.GetExpirationDateTime());
        control.expired = kxv::store::IsControlExpired(control.data.GetExpirationDateTime());
        // expiresInDays is set only from today up to the warning limit: with 30 warning days, 12
        // days left sets it, while 45 days or a negative count leaves it empty.
        if (days && *days >= 0 && *days <= *warningDays) {
            control.expiresInDays = days;
        }
        listed.push_back(std::move(control));
    }
    return listed;
}

std::vector<CKXControlNumberData> ChangeControlStates(const Session& session,
                                                      const ControlStatesRequest& request) {
    // Every number is checked as a name before the database is opened.
    std::for_each(request.numbers.begin(), request.numbers.end(), CheckNumber);
    const std::unique_ptr<CKXVDataManager> database = OpenValidationDatabase(session);
    // Every number is checked before any state is written.
    std::vector<CKXControlNumberData> changed;
    for (const std::string& number : request.numbers) {
        CKXControlNumberData data = Require(*database, number, session.database);
        data.SetState(request.activate ? CKXControlNumberData::eStateActive
                                       : CKXControlNumberData::eStateInactive);
        changed.push_back(data);
    }
    // All the changed states are written in one call, after every lookup has succeeded.
    database->ChangeControlNumberStates(changed);
    for (const CKXControlNumberData& data : changed) {
        // A number of this specification is still activated; the note only says that it will not
        // be offered.
        if (request.activate && data.GetSpecification() == kNotOfferedSpecification) {
            Note(session, std::string("control numbers of specification \"") +
                              kNotOfferedSpecification + "\" are not offered for validation");
        }
    }
    std::vector<CKXControlNumberData> offered;
    // The offered numbers are read after the write, so deactivating the last active one also
    // triggers the note below.
    database->GetAllNewControlNumbersData(offered);
    const bool anyActive =
        std::any_of(offered.begin(), offered.end(), [](const CKXControlNumberData& data) {
            return data.GetState() == CKXControlNumberData::eStateActive;
        });
    if (!anyActive) {
        Note(session,
             "no control number is active now; no validation can be started until one is "
             "activated");
    }
    return changed;
}

void RenameControl(const Session& session, const RenameControlRequest& request) {
    CheckNumber(request.oldNumber);
    CheckNumber(request.newNumber);
    if (request.newNumber.empty()) {
        throw UsageError("the new control number is empty");
    }
    const std::string& path = session.database;
    const std::unique_ptr<CKXVDataManager> database = OpenValidationDatabase(session);
    // The old number must exist and the new one must not before the rename is tried; a false
    // return from UpdateControlData becomes a UsageError.
    Require(*database, request.oldNumber, path);
    if (database->IsControlNumberExistsInDB(request.newNumber.c_str())) {
        throw UsageError("control number \"" + request.newNumber + "\" exists already in " + path);
    }
    if (!database->UpdateControlData(request.oldNumber.c_str(), request.newNumber.c_str())) {
        throw UsageError("control number \"" + request.oldNumber + "\" could not be renamed");
    }
}

COleDateTime ExpireControl(const Session& session, const ExpireControlRequest& request) {
    CheckNumber(request.number);
    // The date is parsed before the database is opened, and the parsed value is what the caller
    // gets back; for no date, that is the default date-time.
    const COleDateTime date = ParseExpiration(request.date);
    const std::unique_ptr<CKXVDataManager> database = OpenValidationDatabase(session);
    Require(*database, request.number, session.database);
    database->ChangeControlExpirationDate(request.number.c_str(), date);
    return date;
}

void AddControl(const Session& session, const AddControlRequest& request) {
    CheckNumber(request.number);
    CheckName("specification name", request.specification);
    // Names, emptiness and the date are all checked before opening; the specification and
    // duplicate checks then need the open database.
    if (request.number.empty()) {
        throw UsageError("the control number is empty");
    }
    const COleDateTime expiration = ParseNewExpiration(request.expires);
    const std::string& path = session.database;
    const std::unique_ptr<CKXVDataManager> database = OpenValidationDatabase(session);
    if (!database->IsSpecsExists(request.specification.c_str())) {
        throw UsageError("no specification \"" + request.specification + "\" in " + path +
                         " (kxv specs list)");
    }
    if (database->IsControlNumberExistsInDB(request.number.c_str())) {
        throw UsageError("control number \"" + request.number + "\" exists already in " + path);
    }
    // The creation time is the moment of adding, and the state is active unless the request asks
    // for inactive.
    const CKXControlNumberData data(request.number.c_str(), request.specification.c_str(),
                                    expiration, COleDateTime::GetCurrentTime(),
                                    request.inactive ? CKXControlNumberData::eStateInactive
                                                     : CKXControlNumberData::eStateActive);
    try {
        database->AddControlData(data);
    } catch (const _com_error& error) {
        // Another process added the number since it was looked up.
        if (error.Error() == DB_E_INTEGRITYVIOLATION) {
            throw UsageError("control number \"" + request.number + "\" exists already in " + path);
        }
        throw;
    }
}

ImportControlsResult ImportControls(const Session& session, const ImportControlsRequest& request) {
    // Keys are loaded first, so a missing trust setup fails before the kit file is looked at.
    kxv::kit::TrustedKitKeys keys;
    LoadTrustedKeys(request, keys);
    std::error_code error;
    // With an error_code, is_regular_file does not throw; a directory, a missing path and one that
    // cannot be inspected all give the same UsageError.
    if (!std::filesystem::is_regular_file(request.kitFile, error)) {
        throw UsageError("no control kit database at " + request.kitFile);
    }
    std::vector<kxv::kit::CheckedKitRecord> records;
    try {
        // Both kinds of read failure become UsageErrors, and the validation database is opened
        // only once the kit has been read.
        records = kxv::kit::ReadFinalKitRecords(request.kitFile.c_str(), keys);
    } catch (const std::runtime_error& failure) {
        throw UsageError(failure.what());
    } catch (const _com_error& failure) {
        throw UsageError(request.kitFile + " cannot be read as a control kit database: " +
                         failure.Description().str());
    }
    const std::unique_ptr<CKXVDataManager> database = OpenValidationDatabase(session);
    ImportControlsResult result;
    // noFinalNumber tells the caller that the kit gave no records at all, as opposed to records
    // that were all refused or skipped.
    result.noFinalNumber = records.empty();
    std::vector<CKXVDataManager::KitControl> taken;
    for (const kxv::kit::CheckedKitRecord& checked : records) {
        const CVKUControlNumberData& record = checked.record;
        const std::string number = record.GetControlNumber().str();
        // The first problem found wins: first the one from the kit check, then an invalid number
        // name, then a specification missing from the validation database. A refused record is
        // reported with its reason and is not imported.
        std::string problem = checked.problem;
        if (problem.empty()) {
            try {
                CheckNumber(number);
            } catch (const UsageError&) {
                problem = "its control number is not a valid name";
            }
        }
        if (problem.empty() && !database->IsSpecsExists(record.GetSpecification())) {
            problem = "its specification \"" + record.GetSpecification().str() +
                      "\" is not in the validation database";
        }
        if (!problem.empty()) {
            result.refused.push_back({number, problem});
            continue;
        }
        // Taken records are stored as active, with the import time as their creation time and the
        // kit's issue carried along.
        taken.push_back(
            {CKXControlNumberData(record.GetControlNumber(), record.GetSpecification(),
                                  record.GetExpirationDate(), COleDateTime::GetCurrentTime(),
                                  CKXControlNumberData::eStateActive),
             checked.issue});
    }
    std::vector<bool> added;
    try {
        // ImportControlData is called only when something was taken; the loop below reads one flag
        // of added per taken record, and it does not run when nothing was taken.
        if (!taken.empty()) {
            added = database->ImportControlData(
                taken, std::filesystem::absolute(request.kitFile).string().c_str());
        }
    } catch (const kxv::kitrecords::OlderRecord& older) {
        // An OlderRecord from the import becomes a UsageError with the same message.
        throw UsageError(older.what());
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const CKXControlNumberData& data = taken[i].data;
        // A false flag lists the record as skipped because its number exists already, not as
        // added.
        if (added[i]) {
            result.added.push_back({data.GetControlNumber().str(), data.GetSpecification().str(),
                                    data.GetExpirationDateTime()});
        } else {
            result.skipped.push_back({data.GetControlNumber().str(), "exists already"});
        }
    }
    return result;
}

}  // namespace kxv::commands
