// kxv controls: the control numbers of the validation database, listed, added by hand or
// imported from a signed control kit database, activated or deactivated (offered for
// validation or not), renamed with their runs, or given a new expiration date.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "kitutility/KitSignatures.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/Settings.h"

namespace kxv::app {

namespace {

// Control numbers of this specification are kept for their old runs but never offered.
constexpr char kNotOfferedSpecification[] = "Spec 3.0";
// The word that clears an expiration date.
constexpr char kNoDate[] = "none";

struct ControlsOptions {
    std::string db;
    bool json = false;
    std::vector<std::string> numbers;
    std::string oldNumber;
    std::string newNumber;
    std::string number;
    std::string date;
    std::string spec;
    std::string expires;
    bool inactive = false;
    std::string kitFile;
    std::vector<std::string> trust;
    ActorOptions actor;
};

// The validation database at path for a change by the actor the options give.
std::unique_ptr<CKXVDataManager> OpenForChange(const ControlsOptions& options,
                                               const std::string& path) {
    return OpenValidationDatabase(MakeSession(path, options.actor));
}

std::string ExpirationText(const COleDateTime& date) {
    if (date == CKaxUtility::GetDefaultDateTime()) {
        return "NA";
    }
    return date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str();
}

CKXControlNumberData Require(const CKXVDataManager& database, const std::string& number,
                             const std::string& path) {
    CKXControlNumberData data;
    if (!database.GetControlNumberData(number.c_str(), data)) {
        throw UsageError("no control number \"" + number + "\" in " + path);
    }
    return data;
}

int RunList(const ControlsOptions& options) {
    const std::unique_ptr<CKXVDataManager> database =
        ReadValidationDatabase(MakeSession(options.db));
    std::vector<CKXControlNumberData> all;
    database->GetAllControlNumbersData(all);
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const CKXControlNumberData& data : all) {
            const COleDateTime& expiration = data.GetExpirationDateTime();
            list.push_back({{"control_number", data.GetControlNumber().str()},
                            {"specification", data.GetSpecification().str()},
                            {"active", data.GetState() == CKXControlNumberData::eStateActive},
                            {"expiration", expiration == CKaxUtility::GetDefaultDateTime()
                                               ? nlohmann::json(nullptr)
                                               : nlohmann::json(ExpirationText(expiration))},
                            {"added", data.GetControlNumberAddDateTime()
                                          .Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())
                                          .str()}});
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    int width = 16;
    for (const CKXControlNumberData& data : all) {
        width =
            std::max(width, static_cast<int>(Printable(data.GetControlNumber().str()).size()) + 2);
    }
    std::cout << std::left << std::setw(width) << "Control Number" << std::setw(16)
              << "Specification" << std::setw(10) << "State" << std::setw(12) << "Expires"
              << "Added\n";
    for (const CKXControlNumberData& data : all) {
        const bool active = data.GetState() == CKXControlNumberData::eStateActive;
        // Numbers of older databases may hold anything: nothing raw reaches the terminal.
        std::cout << std::setw(width) << Printable(data.GetControlNumber().str()) << std::setw(16)
                  << Printable(data.GetSpecification().str()) << std::setw(10)
                  << (active ? "active" : "inactive") << std::setw(12)
                  << ExpirationText(data.GetExpirationDateTime())
                  << data.GetControlNumberAddDateTime().Format(
                         CKaxUtility::GetUniversalDateTimeDisplayFormat())
                  << "\n";
    }
    return kExitSuccess;
}

int RunChangeState(const ControlsOptions& options, bool activate) {
    const std::string path = ValidationDatabasePath(options.db);
    const std::unique_ptr<CKXVDataManager> database = OpenForChange(options, path);
    // Every number is checked before any state is written.
    std::vector<CKXControlNumberData> changed;
    for (const std::string& number : options.numbers) {
        CKXControlNumberData data = Require(*database, number, path);
        data.SetState(activate ? CKXControlNumberData::eStateActive
                               : CKXControlNumberData::eStateInactive);
        changed.push_back(data);
    }
    database->ChangeControlNumberStates(changed);
    for (const CKXControlNumberData& data : changed) {
        std::cout << Printable(data.GetControlNumber().str()) << ": "
                  << (activate ? "active" : "inactive") << "\n";
        if (activate && data.GetSpecification() == kNotOfferedSpecification) {
            std::cerr << "kxv: note: control numbers of specification \""
                      << kNotOfferedSpecification << "\" are not offered for validation\n";
        }
    }
    std::vector<CKXControlNumberData> offered;
    database->GetAllNewControlNumbersData(offered);
    const bool anyActive =
        std::any_of(offered.begin(), offered.end(), [](const CKXControlNumberData& data) {
            return data.GetState() == CKXControlNumberData::eStateActive;
        });
    if (!anyActive) {
        std::cerr << "kxv: note: no control number is active now; no validation can be started "
                     "until one is activated\n";
    }
    return kExitSuccess;
}

int RunRename(const ControlsOptions& options) {
    const std::string path = ValidationDatabasePath(options.db);
    if (options.newNumber.empty()) {
        throw UsageError("the new control number is empty");
    }
    const std::unique_ptr<CKXVDataManager> database = OpenForChange(options, path);
    Require(*database, options.oldNumber, path);
    if (database->IsControlNumberExistsInDB(options.newNumber.c_str())) {
        throw UsageError("control number \"" + options.newNumber + "\" exists already in " + path);
    }
    if (!database->UpdateControlData(options.oldNumber.c_str(), options.newNumber.c_str())) {
        throw UsageError("control number \"" + options.oldNumber + "\" could not be renamed");
    }
    std::cout << options.oldNumber << " renamed to " << options.newNumber
              << " with all its validation runs\n";
    return kExitSuccess;
}

// DATE is YYYY-MM-DD, or the word for no date.
COleDateTime ParseExpiration(const std::string& text) {
    if (CString(text.c_str()).CompareNoCase(kNoDate) == 0) {
        return CKaxUtility::GetDefaultDateTime();
    }
    COleDateTime date;
    if (text.size() != 10 || !date.ParseDateTime(text.c_str())) {
        throw UsageError("expiration date \"" + text + "\" is not YYYY-MM-DD or \"" + kNoDate +
                         "\"");
    }
    return date;
}

// An expiration date for a new control number: YYYY-MM-DD, today or later.
COleDateTime ParseNewExpiration(const std::string& text) {
    COleDateTime date;
    int year = 0, month = 0, day = 0;
    char end = 0;
    if (text.size() != 10 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3 ||
        date.SetDate(year, month, day) != 0 || date.GetStatus() != COleDateTime::valid) {
        throw UsageError("expiration date \"" + text + "\" is not a date of the form YYYY-MM-DD");
    }
    if (!CKaxUtility::IsExpirationDateOK(date)) {
        throw UsageError("expiration date " + text + " has passed");
    }
    return date;
}

int RunAdd(const ControlsOptions& options) {
    if (options.number.empty()) {
        throw UsageError("the control number is empty");
    }
    const COleDateTime expiration = ParseNewExpiration(options.expires);
    const std::string path = ValidationDatabasePath(options.db);
    const std::unique_ptr<CKXVDataManager> database = OpenForChange(options, path);
    if (!database->IsSpecsExists(options.spec.c_str())) {
        throw UsageError("no specification \"" + options.spec + "\" in " + path +
                         " (kxv specs list)");
    }
    if (database->IsControlNumberExistsInDB(options.number.c_str())) {
        throw UsageError("control number \"" + options.number + "\" exists already in " + path);
    }
    const CKXControlNumberData data(options.number.c_str(), options.spec.c_str(), expiration,
                                    COleDateTime::GetCurrentTime(),
                                    options.inactive ? CKXControlNumberData::eStateInactive
                                                     : CKXControlNumberData::eStateActive);
    try {
        database->AddControlData(data);
    } catch (const _com_error& error) {
        // Another process added the number since it was looked up.
        if (error.Error() == DB_E_INTEGRITYVIOLATION) {
            throw UsageError("control number \"" + options.number + "\" exists already in " + path);
        }
        throw;
    }
    std::cout << options.number << " added: " << options.spec << ", expires " << options.expires
              << ", " << (options.inactive ? "inactive" : "active") << "\n";
    return kExitSuccess;
}

// --trust files, else every file of $XDG_CONFIG_HOME/kxvalidation/trusted-kit-keys/.
void LoadTrustedKeys(const ControlsOptions& options, kxv::kit::TrustedKitKeys& keys) {
    std::vector<std::string> files = options.trust;
    const std::string folder = kxv::GetConfigHome().str() + "/kxvalidation/trusted-kit-keys";
    if (files.empty()) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.is_regular_file(error)) {
                files.push_back(entry.path().string());
            }
        }
        std::sort(files.begin(), files.end());
    }
    for (const std::string& file : files) {
        try {
            keys.Add(file);
        } catch (const std::runtime_error& failure) {
            throw UsageError(failure.what());
        }
    }
    if (keys.IsEmpty()) {
        throw UsageError(
            "no trusted kit key: give --trust PUBFILE or put the kit maker's public "
            "key into " +
            folder + "/");
    }
}

int RunImport(const ControlsOptions& options) {
    kxv::kit::TrustedKitKeys keys;
    LoadTrustedKeys(options, keys);
    std::error_code error;
    if (!std::filesystem::is_regular_file(options.kitFile, error)) {
        throw UsageError("no control kit database at " + options.kitFile);
    }
    std::vector<kxv::kit::CheckedKitRecord> records;
    try {
        records = kxv::kit::ReadFinalKitRecords(options.kitFile.c_str(), keys);
    } catch (const std::runtime_error& failure) {
        throw UsageError(failure.what());
    } catch (const _com_error& failure) {
        throw UsageError(options.kitFile + " cannot be read as a control kit database: " +
                         failure.Description().str());
    }
    const std::string path = ValidationDatabasePath(options.db);
    const std::unique_ptr<CKXVDataManager> database = OpenForChange(options, path);
    nlohmann::json added = nlohmann::json::array(), skipped = nlohmann::json::array(),
                   refused = nlohmann::json::array();
    for (const kxv::kit::CheckedKitRecord& checked : records) {
        const CVKUControlNumberData& record = checked.record;
        const std::string number = record.GetControlNumber().str();
        const std::string expires = ExpirationText(record.GetExpirationDate());
        std::string problem = checked.problem;
        if (problem.empty()) {
            try {
                CheckName("control number", number);
            } catch (const UsageError&) {
                problem = "its control number is not a valid name";
            }
        }
        if (problem.empty() && !database->IsSpecsExists(record.GetSpecification())) {
            problem = "its specification \"" + record.GetSpecification().str() +
                      "\" is not in the validation database";
        }
        if (!problem.empty()) {
            refused.push_back({{"control_number", number}, {"reason", problem}});
            continue;
        }
        if (database->IsControlNumberExistsInDB(record.GetControlNumber())) {
            skipped.push_back({{"control_number", number}, {"reason", "exists already"}});
            continue;
        }
        database->ImportControlData(
            CKXControlNumberData(record.GetControlNumber(), record.GetSpecification(),
                                 record.GetExpirationDate(), COleDateTime::GetCurrentTime(),
                                 CKXControlNumberData::eStateActive),
            std::filesystem::absolute(options.kitFile).string().c_str());
        added.push_back({{"control_number", number},
                         {"specification", record.GetSpecification().str()},
                         {"expiration", expires}});
    }
    if (options.json) {
        std::cout << JsonText({{"added", added}, {"skipped", skipped}, {"refused", refused}})
                  << "\n";
    } else {
        for (const auto& entry : added) {
            std::cout << "added " << Printable(entry["control_number"].get<std::string>()) << " ("
                      << entry["specification"].get<std::string>() << ", expires "
                      << entry["expiration"].get<std::string>() << ", active)\n";
        }
        for (const auto& entry : skipped) {
            std::cout << "skipped " << Printable(entry["control_number"].get<std::string>()) << ": "
                      << entry["reason"].get<std::string>() << "\n";
        }
        if (records.empty()) {
            std::cout << "no final control number in " << options.kitFile << "\n";
        }
    }
    for (const auto& entry : refused) {
        std::cerr << "kxv: refused " << Printable(entry["control_number"].get<std::string>())
                  << ": " << entry["reason"].get<std::string>() << "\n";
    }
    return refused.empty() ? kExitSuccess : kExitNo;
}

int RunExpire(const ControlsOptions& options) {
    const COleDateTime date = ParseExpiration(options.date);
    const std::string path = ValidationDatabasePath(options.db);
    const std::unique_ptr<CKXVDataManager> database = OpenForChange(options, path);
    Require(*database, options.number, path);
    database->ChangeControlExpirationDate(options.number.c_str(), date);
    std::cout << options.number << " expires: " << ExpirationText(date) << "\n";
    return kExitSuccess;
}

}  // namespace

Command ControlsCommand() {
    return {
        "controls", "List, add, import, activate, deactivate, rename or expire the control numbers",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<ControlsOptions>();
            sub.require_subcommand(1);
            auto database = [options](CLI::App* command) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
            };
            CLI::App* list = sub.add_subcommand("list", "List every control number, newest first");
            database(list);
            list->add_flag("--json", options->json, "Print JSON");
            CLI::App* add = sub.add_subcommand("add", "Add a control number");
            add->add_option("NUMBER", options->number, "Control number")->required();
            add->add_option("--spec", options->spec, "Specification (kxv specs list)")->required();
            add->add_option("--expires", options->expires, "Expiration date, YYYY-MM-DD")
                ->required();
            add->add_flag("--inactive", options->inactive, "Add it without offering it");
            database(add);
            AddAuditOptions(*add, options->actor, true, true);
            CLI::App* import = sub.add_subcommand(
                "import",
                "Add the signed final control numbers of a control kit database (kxv kit)");
            import->add_option("KITFILE", options->kitFile, "Control kit database")->required();
            import->add_option("--trust", options->trust,
                               "Public key of a kit maker (default: the files of "
                               "$XDG_CONFIG_HOME/kxvalidation/trusted-kit-keys/)");
            import->add_flag("--json", options->json, "Print JSON");
            database(import);
            AddAuditOptions(*import, options->actor, true, true);
            CLI::App* activate =
                sub.add_subcommand("activate", "Offer control numbers for validation");
            activate->add_option("NUMBER", options->numbers, "Control numbers")->required();
            database(activate);
            AddAuditOptions(*activate, options->actor, true, true);
            CLI::App* deactivate =
                sub.add_subcommand("deactivate", "Stop offering control numbers for validation");
            deactivate->add_option("NUMBER", options->numbers, "Control numbers")->required();
            database(deactivate);
            AddAuditOptions(*deactivate, options->actor, true, true);
            CLI::App* rename =
                sub.add_subcommand("rename", "Rename a control number, moving its validation runs");
            rename->add_option("OLD", options->oldNumber, "Current control number")->required();
            rename->add_option("NEW", options->newNumber, "New control number")->required();
            database(rename);
            AddAuditOptions(*rename, options->actor, true, true);
            CLI::App* expire = sub.add_subcommand("expire", "Set the expiration date");
            expire->add_option("NUMBER", options->number, "Control number")->required();
            expire
                ->add_option("DATE", options->date,
                             std::string("YYYY-MM-DD, or \"") + kNoDate + "\" for no date")
                ->required();
            database(expire);
            AddAuditOptions(*expire, options->actor, true, true);
            return [=]() {
                for (const std::string& number : options->numbers) {
                    CheckName("control number", number);
                }
                for (const std::string* number :
                     {&options->oldNumber, &options->newNumber, &options->number}) {
                    CheckName("control number", *number);
                }
                CheckName("specification name", options->spec);
                if (add->parsed()) {
                    return RunAdd(*options);
                }
                if (import->parsed()) {
                    return RunImport(*options);
                }
                if (activate->parsed() || deactivate->parsed()) {
                    return RunChangeState(*options, activate->parsed());
                }
                if (rename->parsed()) {
                    return RunRename(*options);
                }
                if (expire->parsed()) {
                    return RunExpire(*options);
                }
                return RunList(*options);
            };
        }};
}

}  // namespace kxv::app
