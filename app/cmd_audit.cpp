// kxv audit: the audit trail of the validation database or of a control kit database, listed
// (oldest first) or verified: the chain of entries and every stored result they recorded.
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/Command.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXDatabase.h"
#include "platform/types/COleDateTime.h"
#include "platform/utility/CKaxonInterface.h"
#include "stores/AuditTrail.h"
#include "stores/CGeneralInfoTbl.h"

namespace kxv::app {

namespace {

struct AuditOptions {
    std::string db;
    std::string kitDb;
    std::string since;
    std::string until;
    std::string object;
    std::string action;
    bool json = false;
};

std::string ChosenPath(const AuditOptions& options) {
    return options.kitDb.empty() ? ValidationDatabasePath(options.db) : options.kitDb;
}

// Opens the chosen database for reading only; it is never written.
std::string OpenChosen(const AuditOptions& options, CKXDatabase& database) {
    const bool kit = !options.kitDb.empty();
    const std::string path = ChosenPath(options);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(path, error))) {  // or a dangling link
        throw UsageError(std::string(kit ? "no control kit database at "
                                         : "no validation "
                                           "database at ") +
                         path);
    }
    try {
        database.OpenForReading(path.c_str(), kit ? kxv::kit::GetControlKitDatabasePassword()
                                                  : CKaxonInterface::GetKXDatabasePassword());
    } catch (const _com_error& failure) {
        if (failure.Error() == DB_SEC_E_AUTH_FAILED) {
            throw std::runtime_error("the database password does not fit " + path + " (see " +
                                     (kit ? "KXV_KIT_DB_PASSWORD" : "KXV_DB_PASSWORD") +
                                     "), or it is not a database");
        }
        throw;
    }
    if (!kit && !CGeneralInfoTbl(database).IsIdentityValid() &&
        !database.IsTableExists("ValidationResults")) {
        throw std::runtime_error(path + " is not a validation database; it was left as it is");
    }
    return path;
}

void CheckDate(const char* what, const std::string& text) {
    static const std::regex kDate(R"(\d{4}-\d{2}-\d{2})");
    COleDateTime date;
    if (!text.empty() && (!std::regex_match(text, kDate) || !date.ParseDateTime(text.c_str()))) {
        throw UsageError(std::string(what) + " \"" + Printable(text) +
                         "\" is not a date of the form YYYY-MM-DD");
    }
}

nlohmann::json JsonValue(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    return value.is_discarded() ? nlohmann::json(*text) : value;
}

int RunList(const AuditOptions& options) {
    CheckDate("--since", options.since);
    CheckDate("--until", options.until);
    CheckName("object", options.object);
    CheckName("action", options.action);
    CKXDatabase database;
    OpenChosen(options, database);
    kxv::audit::Filter filter;
    filter.since = options.since;
    filter.until = options.until;
    filter.object = options.object;
    filter.actionPrefix = options.action;
    const std::vector<kxv::audit::Entry> entries = kxv::audit::ReadEntries(database, filter);
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const kxv::audit::Entry& entry : entries) {
            list.push_back({{"seq", entry.seq},
                            {"time", entry.time},
                            {"user", entry.user},
                            {"action", entry.action},
                            {"object", entry.object},
                            {"old", JsonValue(entry.oldValue)},
                            {"new", JsonValue(entry.newValue)},
                            {"reason", entry.reason ? nlohmann::json(*entry.reason) : nullptr},
                            {"hash", entry.hash}});
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    for (const kxv::audit::Entry& entry : entries) {
        std::cout << entry.seq << "  " << entry.time << "  " << Printable(entry.user) << "  "
                  << entry.action << "  " << Printable(entry.object) << "\n";
        if (entry.oldValue) {
            std::cout << "    old: " << Printable(*entry.oldValue) << "\n";
        }
        if (entry.newValue) {
            std::cout << "    new: " << Printable(*entry.newValue) << "\n";
        }
        if (entry.reason) {
            std::cout << "    reason: " << Printable(*entry.reason) << "\n";
        }
    }
    if (entries.empty()) {
        std::cout << "no entries\n";
    }
    return kExitSuccess;
}

int RunVerify(const AuditOptions& options) {
    CKXDatabase database;
    const std::string path = ChosenPath(options);
    // Records on damaged pages cannot be verified: the damage is the answer.
    const std::vector<std::string> unsound =
        IntegrityFaults(database, [&] { OpenChosen(options, database); });
    if (!unsound.empty()) {
        for (const std::string& fault : unsound) {
            std::cout << path << ": " << Printable(fault) << "\n";
        }
        std::cerr << "kxv: the audit trail of " << path
                  << " cannot be verified, the file is not sound: " << Printable(unsound.front())
                  << " (" << unsound.size() << " fault(s))\n";
        return kExitNo;
    }
    const kxv::audit::VerifyResult result = kxv::audit::Verify(database);
    for (const std::string& fault : result.faults) {
        std::cout << path << ": " << Printable(fault) << "\n";
    }
    if (!result.Ok()) {
        std::cerr << "kxv: the audit trail of " << path
                  << " does not verify: " << Printable(result.faults.front()) << " ("
                  << result.faults.size() << " fault(s))\n";
        return kExitNo;
    }
    std::cout << result.entries << " entries, chain intact, " << result.records
              << " records match\n";
    return kExitSuccess;
}

}  // namespace

Command AuditCommand() {
    return {
        "audit",
        "List or verify the audit trail of a validation or control kit database",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<AuditOptions>();
            sub.require_subcommand(1);
            CLI::App* list = sub.add_subcommand("list", "List the entries, oldest first");
            list->add_option("--since", options->since, "Entries from this day on, YYYY-MM-DD");
            list->add_option("--until", options->until, "Entries up to this day, YYYY-MM-DD");
            list->add_option("--object", options->object, "Entries of this object only");
            list->add_option("--action", options->action,
                             "Entries whose action starts so (control., result.store ...)");
            list->add_flag("--json", options->json, "Print JSON");
            CLI::App* verify = sub.add_subcommand(
                "verify", "Check the chain and every stored result it recorded (exit 3: broken)");
            for (CLI::App* command : {list, verify}) {
                CLI::Option* db = command->add_option("--db", options->db,
                                                      "Validation database (default: KXV_DB)");
                CLI::Option* kit = command->add_option("--kit-db", options->kitDb,
                                                       "A control kit database instead");
                db->excludes(kit);
            }
            return [options, list] {
                return list->parsed() ? RunList(*options) : RunVerify(*options);
            };
        },
    };
}

}  // namespace kxv::app
