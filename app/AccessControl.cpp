// The administrator check of the changing commands in CFR mode.
#include "app/AccessControl.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/Command.h"
#include "app/Names.h"
#include "app/PasswordInput.h"
#include "app/ValidationDatabase.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "stores/Accounts.h"
#include "stores/AccountsAudit.h"

namespace kxv::app {

namespace {

// The commands that change records of the validation database, by command and subcommand.
const std::map<std::string, std::set<std::string>>& ChangingCommands() {
    static const std::map<std::string, std::set<std::string>> commands = {
        {"controls", {"add", "import", "activate", "deactivate", "rename", "expire"}},
        {"specs", {"add"}},
        {"db", {"backup", "rekey", "upgrade"}},
    };
    return commands;
}

std::string OptionText(const CLI::App& command, const char* name) {
    const CLI::Option* option = command.get_option_no_throw(name);
    return option != nullptr && option->count() > 0 ? option->as<std::string>() : std::string();
}

}  // namespace

void AddAdministratorOption(CLI::App& root) {
    for (const auto& [name, subcommands] : ChangingCommands()) {
        for (CLI::App* command : root.get_subcommands(
                 [&name = name](const CLI::App* found) { return found->get_name() == name; })) {
            for (CLI::App* sub : command->get_subcommands([&](const CLI::App* found) {
                     return subcommands.count(found->get_name()) > 0;
                 })) {
                sub->add_option("--as")->description(
                    "Administrator making the change (CFR mode; asks the password)");
            }
        }
    }
}

void CheckAdministrator(const CLI::App& root) {
    const auto chosen = root.get_subcommands();
    if (chosen.empty()) {
        return;
    }
    const CLI::App& command = *chosen.front();
    // Every --as names an account, whichever command reads it: checked before a prompt or a
    // message could echo it.
    const CLI::App* last = &command;
    while (!last->get_subcommands().empty()) {
        last = last->get_subcommands().front();
    }
    if (const std::string name = OptionText(*last, "--as"); !name.empty()) {
        CheckName("user name", name);
    }
    const auto found = ChangingCommands().find(command.get_name());
    const auto leaves = command.get_subcommands();
    if (found == ChangingCommands().end() || leaves.empty() ||
        found->second.count(leaves.front()->get_name()) == 0) {
        return;
    }
    const CLI::App& leaf = *leaves.front();
    const std::string as = OptionText(leaf, "--as");
    std::string db = OptionText(leaf, "--db");
    if (db.empty()) {
        db = OptionText(command, "--db");
    }
    const std::string path = ValidationDatabasePath(db);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        if (!as.empty()) {
            throw UsageError("no validation database at " + path + " to sign in to");
        }
        return;  // a new database starts outside CFR mode
    }
    CKXDatabase database;
    const CString password = CKaxonInterface::GetKXDatabasePassword();
    bool cfr = false;
    try {
        database.OpenForReading(path.c_str(), password);
        cfr = kxv::accounts::IsCfrOn(database);
        database.Close();
    } catch (const std::exception&) {
        return;  // the command itself reports a file it cannot open
    }
    if (!cfr && as.empty()) {
        return;
    }
    if (cfr && as.empty()) {
        throw UsageError(
            "the database is in CFR mode: this change needs an administrator "
            "(--as NAME)");
    }
    database.Open(path.c_str(), "", password, false);
    const kxv::accounts::Account admin = SignInAdministrator(database, as);
    database.Close();
    kxv::accounts::SetAuditOperator(admin.user);
}

std::optional<kxv::accounts::Account> SignInOperator(const std::string& path,
                                                     const std::string& user) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return std::nullopt;
    }
    CKXDatabase database;
    const CString password = CKaxonInterface::GetKXDatabasePassword();
    try {
        database.OpenForReading(path.c_str(), password);
    } catch (const std::exception&) {
        return std::nullopt;  // the validation reports a file it cannot open
    }
    if (!kxv::accounts::IsCfrOn(database)) {
        return std::nullopt;
    }
    database.Close();
    if (user.empty()) {
        throw UsageError("the database is in CFR mode: give --user with your account name");
    }
    database.Open(path.c_str(), "", password, false);
    kxv::accounts::Account account = SignInAccount(database, user, "Password of " + user + ": ");
    database.Close();
    kxv::accounts::SetAuditOperator(account.user);
    return account;
}

}  // namespace kxv::app
