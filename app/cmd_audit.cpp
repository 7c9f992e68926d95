// kxv audit: the audit trail of the validation database or of a control kit database, listed
// (oldest first) or verified: the chain of entries and every stored result they recorded.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "commands/Audit.h"
#include "stores/AuditTrail.h"

namespace kxv::app {

namespace {

// Both list and verify parse into the same options. The filters are registered only on list, so
// under verify they keep their empty defaults.
struct AuditOptions {
    std::string db;
    std::string kitDb;
    std::string since;
    std::string until;
    std::string object;
    std::string action;
    bool json = false;
};

// Turns a stored old or new value into JSON. A missing value gives null. Text that parses as JSON
// is embedded as its structured value, and anything else is kept as a JSON string. For example,
// "42" becomes the number 42, while "abc" stays the string "abc".
nlohmann::json JsonValue(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    return value.is_discarded() ? nlohmann::json(*text) : value;
}

// The filter is built in the order kit database, since, until, object, action. Only kitDb chooses
// a different database; the others narrow the listed entries.
int RunList(const AuditOptions& options) {
    const std::vector<kxv::audit::Entry> entries = kxv::commands::ListAuditTrail(
        MakeSession(options.db),
        {options.kitDb, options.since, options.until, options.object, options.action});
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
            // system_user appears only on entries that carry one, so consumers must treat the key
            // as optional.
            if (entry.systemUser) {
                list.back()["system_user"] = *entry.systemUser;
            }
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    // The text form prints one header line per entry, then indented old, new and reason lines only
    // when present. Every stored text goes through Printable before it reaches the terminal.
    for (const kxv::audit::Entry& entry : entries) {
        std::cout << entry.seq << "  " << entry.time << "  " << Printable(entry.user);
        if (entry.systemUser) {
            std::cout << " (system user " << Printable(*entry.systemUser) << ")";
        }
        std::cout << "  " << entry.action << "  " << Printable(entry.object) << "\n";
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
    // An empty trail prints "no entries" in text form. The JSON form prints an empty array
    // instead.
    if (entries.empty()) {
        std::cout << "no entries\n";
    }
    return kExitSuccess;
}

// Verification has two stages. If the file itself is not sound, its faults are reported and the
// command exits with kExitNo without looking at the chain. Otherwise each chain fault is printed,
// and a chain that does not verify also exits with kExitNo. Faults go to stdout one per line,
// prefixed with the path. A one-line summary with the first fault and the count goes to stderr.
int RunVerify(const AuditOptions& options) {
    const kxv::commands::AuditVerifyResult result =
        kxv::commands::VerifyAuditTrail(MakeSession(options.db), {options.kitDb});
    const std::string& path = result.path;
    if (!result.unsound.empty()) {
        for (const std::string& fault : result.unsound) {
            std::cout << path << ": " << Printable(fault) << "\n";
        }
        std::cerr << "kxv: the audit trail of " << path
                  << " cannot be verified, the file is not sound: "
                  << Printable(result.unsound.front()) << " (" << result.unsound.size()
                  << " fault(s))\n";
        return kExitNo;
    }
    const kxv::audit::VerifyResult& verified = result.verified;
    for (const std::string& fault : verified.faults) {
        std::cout << path << ": " << Printable(fault) << "\n";
    }
    if (!verified.Ok()) {
        std::cerr << "kxv: the audit trail of " << path
                  << " does not verify: " << Printable(verified.faults.front()) << " ("
                  << verified.faults.size() << " fault(s))\n";
        return kExitNo;
    }
    // Printed only when the chain verifies, with the counts of entries and matching records.
    std::cout << verified.entries << " entries, chain intact, " << verified.records
              << " records match\n";
    return kExitSuccess;
}

}  // namespace

Command AuditCommand() {
    return {
        "audit",
        "List or verify the audit trail of a validation or control kit database",
        [](CLI::App& sub) -> Runner {
            // The options are shared with the runner returned below, so the values CLI11 parses
            // into them outlive this setup lambda.
            auto options = std::make_shared<AuditOptions>();
            // Exactly one of list or verify must be given, which the runner below relies on.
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
            // Both subcommands bind --db and --kit-db to the same fields. The excludes rule makes
            // naming both a parse error, so only one database is ever chosen.
            for (CLI::App* command : {list, verify}) {
                CLI::Option* db = command->add_option("--db", options->db,
                                                      "Validation database (default: KXV_DB)");
                CLI::Option* kit = command->add_option("--kit-db", options->kitDb,
                                                       "A control kit database instead");
                db->excludes(kit);
            }
            // Since a subcommand is required, a parse in which list did not run means verify ran.
            return [options, list] {
                return list->parsed() ? RunList(*options) : RunVerify(*options);
            };
        },
    };
}

}  // namespace kxv::app
