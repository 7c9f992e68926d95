// kxv controls: the control numbers of the validation database, listed, added by hand or
// imported from a signed control kit database, activated or deactivated (offered for
// validation or not), renamed with their runs, or given a new expiration date.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/ServiceCalls.h"
#include "commands/Controls.h"
#include "commands/Names.h"
#include "platform/utility/CKaxUtility.h"
#include "stores/ExpiredControl.h"

namespace kxv::app {

namespace {

using kxv::commands::kNoExpirationDate;

// One struct serves every subcommand, and each binds only the fields it uses. numbers is used by
// activate and deactivate. number is used by add and expire. date belongs to expire and expires to
// add. oldNumber and newNumber belong to rename, and kitFile and trust to import.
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

// The session of a change by the actor the options give.
Session ChangeSession(const ControlsOptions& options) {
    return MakeSession(options.db, options.actor);
}

// The default date time stands for no expiration and prints as "NA". Any other date uses the
// universal date display format. The list JSON turns the default date into null before reaching
// here.
std::string ExpirationText(const COleDateTime& date) {
    if (date == CKaxUtility::GetDefaultDateTime()) {
        return "NA";
    }
    return date.Format(CKaxUtility::GetUniversalDateDisplayFormat()).str();
}

// The date with how near it is: "2008-10-15 (expired)", "... (expires in 7 days)".
std::string ExpiryText(const kxv::commands::ListedControl& control) {
    return ExpirationText(control.data.GetExpirationDateTime()) +
           kxv::store::ExpiryNearness(control.expired, control.expiresInDays);
}

// Lists the controls in the order ListControls returns them, either as JSON or as an aligned
// table.
int RunList(const ControlsOptions& options) {
    const std::vector<kxv::commands::ListedControl> all =
        kxv::commands::ListControls(MakeSession(options.db));
    if (options.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const kxv::commands::ListedControl& control : all) {
            const CKXControlNumberData& data = control.data;
            const COleDateTime& expiration = data.GetExpirationDateTime();
            // expiration and expires_in_days are null when there is no date or no day count.
            // Otherwise expiration holds the same text the table shows.
            list.push_back(
                {{"control_number", data.GetControlNumber().str()},
                 {"specification", data.GetSpecification().str()},
                 {"active", data.GetState() == CKXControlNumberData::eStateActive},
                 {"expiration", expiration == CKaxUtility::GetDefaultDateTime()
                                    ? nlohmann::json(nullptr)
                                    : nlohmann::json(ExpirationText(expiration))},
                 {"added", data.GetControlNumberAddDateTime()
                               .Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())
                               .str()},
                 {"expired", control.expired},
                 {"expires_in_days", control.expiresInDays ? nlohmann::json(*control.expiresInDays)
                                                           : nlohmann::json(nullptr)}});
        }
        std::cout << JsonText(list) << "\n";
        return kExitSuccess;
    }
    // The variable columns start at 16 and 12 characters and widen to the longest printed value
    // plus two spaces. For example, a control number whose printable form is 20 characters sets
    // width to 22. Widths are measured on the same Printable and ExpiryText output that is
    // printed, so the columns line up.
    int width = 16;
    int expiresWidth = 12;
    for (const kxv::commands::ListedControl& control : all) {
        width = std::max(
            width, static_cast<int>(Printable(control.data.GetControlNumber().str()).size()) + 2);
        expiresWidth = std::max(expiresWidth, static_cast<int>(ExpiryText(control).size()) + 2);
    }
    // std::left stays set on std::cout for every later setw, so all columns are left-aligned. The
    // last column, Added, is unpadded.
    std::cout << std::left << std::setw(width) << "Control Number" << std::setw(16)
              << "Specification" << std::setw(10) << "State" << std::setw(expiresWidth) << "Expires"
              << "Added\n";
    for (const kxv::commands::ListedControl& control : all) {
        const CKXControlNumberData& data = control.data;
        const bool active = data.GetState() == CKXControlNumberData::eStateActive;
        // Numbers of older databases may hold anything: nothing raw reaches the terminal.
        std::cout << std::setw(width) << Printable(data.GetControlNumber().str()) << std::setw(16)
                  << Printable(data.GetSpecification().str()) << std::setw(10)
                  << (active ? "active" : "inactive") << std::setw(expiresWidth)
                  << ExpiryText(control)
                  << data.GetControlNumberAddDateTime().Format(
                         CKaxUtility::GetUniversalDateTimeDisplayFormat())
                  << "\n";
    }
    return kExitSuccess;
}

// Prints one line per control that ChangeControlStates returns, labelled with the state the
// command set.
int RunChangeState(const ControlsOptions& options, bool activate) {
    const std::vector<CKXControlNumberData> changed =
        kxv::commands::ChangeControlStates(ChangeSession(options), {options.numbers, activate});
    for (const CKXControlNumberData& data : changed) {
        std::cout << Printable(data.GetControlNumber().str()) << ": "
                  << (activate ? "active" : "inactive") << "\n";
    }
    return kExitSuccess;
}

// The confirmation is printed only after RenameControl returns, echoing the numbers as given.
int RunRename(const ControlsOptions& options) {
    kxv::commands::RenameControl(ChangeSession(options), {options.oldNumber, options.newNumber});
    std::cout << options.oldNumber << " renamed to " << options.newNumber
              << " with all its validation runs\n";
    return kExitSuccess;
}

// Echoes the options given once AddControl returns. --inactive decides whether the line says
// inactive or active.
int RunAdd(const ControlsOptions& options) {
    kxv::commands::AddControl(ChangeSession(options),
                              {options.number, options.spec, options.expires, options.inactive});
    std::cout << options.number << " added: " << options.spec << ", expires " << options.expires
              << ", " << (options.inactive ? "inactive" : "active") << "\n";
    return kExitSuccess;
}

// The JSON form holds three arrays: added, skipped and refused. The text form lists added and
// skipped controls, and notes when the kit file had no final control number.
int RunImport(const ControlsOptions& options) {
    const kxv::commands::ImportControlsResult result =
        kxv::commands::ImportControls(ChangeSession(options), {options.kitFile, options.trust});
    if (options.json) {
        nlohmann::json added = nlohmann::json::array(), skipped = nlohmann::json::array(),
                       refused = nlohmann::json::array();
        for (const kxv::commands::ImportedControl& entry : result.added) {
            added.push_back({{"control_number", entry.number},
                             {"specification", entry.specification},
                             {"expiration", ExpirationText(entry.expiration)}});
        }
        for (const kxv::commands::PassedOverControl& entry : result.skipped) {
            skipped.push_back({{"control_number", entry.number}, {"reason", entry.reason}});
        }
        for (const kxv::commands::PassedOverControl& entry : result.refused) {
            refused.push_back({{"control_number", entry.number}, {"reason", entry.reason}});
        }
        std::cout << JsonText({{"added", added}, {"skipped", skipped}, {"refused", refused}})
                  << "\n";
    } else {
        for (const kxv::commands::ImportedControl& entry : result.added) {
            std::cout << "added " << Printable(entry.number) << " (" << entry.specification
                      << ", expires " << ExpirationText(entry.expiration) << ", active)\n";
        }
        for (const kxv::commands::PassedOverControl& entry : result.skipped) {
            std::cout << "skipped " << Printable(entry.number) << ": " << entry.reason << "\n";
        }
        if (result.noFinalNumber) {
            std::cout << "no final control number in " << options.kitFile << "\n";
        }
    }
    // Refusals go to stderr in both forms. Any refusal makes the exit code kExitNo, even when
    // other controls were added.
    for (const kxv::commands::PassedOverControl& entry : result.refused) {
        std::cerr << "kxv: refused " << Printable(entry.number) << ": " << entry.reason << "\n";
    }
    return result.refused.empty() ? kExitSuccess : kExitNo;
}

// Prints the date ExpireControl returns rather than the text given, so a result equal to the
// default date time prints as "NA".
int RunExpire(const ControlsOptions& options) {
    const COleDateTime date =
        kxv::commands::ExpireControl(ChangeSession(options), {options.number, options.date});
    std::cout << options.number << " expires: " << ExpirationText(date) << "\n";
    return kExitSuccess;
}

}  // namespace

Command ControlsCommand() {
    return {
        "controls", "List, add, import, activate, deactivate, rename or expire the control numbers",
        [](CLI::App& sub) -> Runner {
            // The options are shared with the runner, so parsed values stay alive after setup
            // returns.
            auto options = std::make_shared<ControlsOptions>();
            sub.require_subcommand(1);
            // Every subcommand gets its own --db, all bound to the same field.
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
            // Every subcommand that changes the database takes the audit options, and list does
            // not.
            AddAuditOptions(*add, options->actor, true, true);
            CLI::App* import = sub.add_subcommand(
                "import",
                "Add the signed final control numbers of a control kit database (kxv kit)");
            // Marking KITFILE and --trust as read files ties them to the service rules: under the
            // instrument service, each must be a file already copied into the call's working
            // folder.
            ReadsFile(import->add_option("KITFILE", options->kitFile, "Control kit database"))
                ->required();
            ReadsFile(
                import->add_option("--trust", options->trust,
                                   "Public key of a kit maker, or a revocation (default: the files "
                                   "of $XDG_CONFIG_HOME/kxvalidation/trusted-kit-keys/, whose "
                                   "revocations hold in any case)"));
            import->add_flag("--json", options->json, "Print JSON");
            database(import);
            AddAuditOptions(*import, options->actor, true, true);
            CLI::App* activate =
                sub.add_subcommand("activate", "Offer control numbers for validation");
            // activate and deactivate bind the same numbers field. Only one subcommand is parsed,
            // so they never mix.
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
                ->add_option(
                    "DATE", options->date,
                    std::string("YYYY-MM-DD, or \"") + kNoExpirationDate + "\" for no date")
                ->required();
            database(expire);
            AddAuditOptions(*expire, options->actor, true, true);
            // The runner tests the changing subcommands in turn. With exactly one subcommand
            // required, the only case left at the end is list.
            return [=]() {
                if (add->parsed()) {
                    return RunAdd(*options);
                }
                if (import->parsed()) {
                    return RunImport(*options);
                }
                // activate->parsed() is the activate flag itself, so deactivate passes false.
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
