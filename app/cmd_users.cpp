// kxv users: the accounts of the validation database. The first account must be an
// administrator; once one exists, every change needs an administrator's password (--as).
// Passwords are read as app/PasswordInput.h says: the administrator's first, then the new
// password and its confirmation.
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "stores/Accounts.h"

namespace kxv::app {

namespace {

using kxv::accounts::Account;

struct UsersOptions {
    std::string db;
    std::string name;
    std::string fullName;
    std::string role;
    std::string as;
    bool json = false;
};

// Runs change, refusals of the rules as bad input.
template <typename Change>
void Apply(Change change) {
    try {
        change();
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

// The administrator who makes an account change, signed in; none before the first account.
// The change checks again, inside its transaction, whether it still needs one.
kxv::accounts::Actor Authorize(CKXDatabase& database, const UsersOptions& options) {
    if (kxv::accounts::ListAccounts(database).empty()) {
        if (!options.as.empty()) {
            throw UsageError("there is no account yet: the first one is added without --as");
        }
        return kxv::accounts::Actor();
    }
    ActorOptions caller;
    caller.as = options.as;
    return SignInAdministrator(database, MakeSession(options.db, caller));
}

int RunAdd(const UsersOptions& options) {
    CheckName("user name", options.name);
    CheckName("full name", options.fullName);
    if (options.name.empty() || options.fullName.empty()) {
        throw UsageError("an account needs a user name and --full-name");
    }
    if (!kxv::accounts::IsRole(options.role)) {
        throw UsageError("--role must be operator, reviewer or administrator");
    }
    const std::unique_ptr<CKXVDataManager> manager =
        OpenValidationDatabase(MakeSession(options.db));
    CKXDatabase& database = manager->GetDatabase();
    if (kxv::accounts::ListAccounts(database).empty() &&
        options.role != kxv::accounts::kAdministrator) {
        throw UsageError("the first account must be an administrator");
    }
    const kxv::accounts::Actor admin = Authorize(database, options);
    if (kxv::accounts::FindAccount(database, options.name)) {
        throw UsageError("the user name " + Printable(options.name) +
                         " is taken: user names are never reused, even of disabled accounts");
    }
    const std::string password = ReadNewAccountPassword("Password of the new account: ");
    Apply([&] {
        Account account;
        account.user = options.name;
        account.fullName = options.fullName;
        account.role = options.role;
        kxv::accounts::AddAccount(database, admin, account, password);
    });
    std::cout << "Added " << options.role << " " << Printable(options.name) << " ("
              << Printable(options.fullName) << ")\n";
    return kExitSuccess;
}

int RunList(const UsersOptions& options) {
    const std::unique_ptr<CKXVDataManager> manager =
        ReadValidationDatabase(MakeSession(options.db));
    const std::vector<Account> accounts = kxv::accounts::ListAccounts(manager->GetDatabase());
    if (options.json) {
        nlohmann::json out = nlohmann::json::array();
        for (const Account& account : accounts) {
            out.push_back({{"user", account.user},
                           {"full_name", account.fullName},
                           {"role", account.role},
                           {"active", account.active},
                           {"locked", account.Locked()},
                           {"failed_attempts", account.failedAttempts},
                           {"created", account.created}});
        }
        std::cout << JsonText(out) << "\n";
        return kExitSuccess;
    }
    if (accounts.empty()) {
        std::cout << "No accounts (kxv users add NAME --full-name TEXT --role administrator)\n";
        return kExitSuccess;
    }
    std::cout << std::left << std::setw(20) << "User" << std::setw(15) << "Role" << std::setw(10)
              << "State"
              << "Full name\n";
    for (const Account& account : accounts) {
        const char* state = !account.active ? "disabled" : account.Locked() ? "locked" : "active";
        std::cout << std::left << std::setw(20) << Printable(account.user) << std::setw(15)
                  << account.role << std::setw(10) << state << Printable(account.fullName) << "\n";
    }
    return kExitSuccess;
}

std::unique_ptr<CKXVDataManager> OpenExisting(const std::string& option) {
    const std::string path = ValidationDatabasePath(option);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        throw UsageError("no validation database at " + path);
    }
    return OpenValidationDatabase(MakeSession(path));
}

// An account change by an administrator on an existing database.
template <typename Work>
int ChangeAccount(const UsersOptions& options, Work change) {
    CheckName("user name", options.name);
    const std::unique_ptr<CKXVDataManager> manager = OpenExisting(options.db);
    CKXDatabase& database = manager->GetDatabase();
    if (kxv::accounts::ListAccounts(database).empty()) {
        throw UsageError("there are no accounts yet (kxv users add)");
    }
    const kxv::accounts::Actor admin = Authorize(database, options);
    if (!kxv::accounts::FindAccount(database, options.name)) {
        throw UsageError("there is no account " + Printable(options.name));
    }
    change(database, admin);
    return kExitSuccess;
}

int RunDisable(const UsersOptions& options) {
    return ChangeAccount(options, [&](CKXDatabase& database, const kxv::accounts::Actor& admin) {
        Apply([&] { kxv::accounts::DisableAccount(database, admin, options.name); });
        std::cout << "Disabled " << Printable(options.name) << "\n";
    });
}

int RunEnable(const UsersOptions& options) {
    return ChangeAccount(options, [&](CKXDatabase& database, const kxv::accounts::Actor& admin) {
        Apply([&] { kxv::accounts::EnableAccount(database, admin, options.name); });
        std::cout << "Enabled " << Printable(options.name) << "\n";
    });
}

int RunPasswd(const UsersOptions& options) {
    return ChangeAccount(options, [&](CKXDatabase& database, const kxv::accounts::Actor& admin) {
        const std::string password =
            ReadNewAccountPassword("New password of " + options.name + ": ");
        Apply([&] { kxv::accounts::SetPassword(database, admin, options.name, password); });
        std::cout << "New password set for " << Printable(options.name) << "\n";
    });
}

}  // namespace

Command UsersCommand() {
    return {
        "users",
        "The accounts of the validation database",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<UsersOptions>();
            sub.require_subcommand(1);
            auto runner = std::make_shared<Runner>();
            auto bind = [runner, options](CLI::App* command, int (*run)(const UsersOptions&)) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
                command->callback(
                    [runner, options, run] { *runner = [options, run] { return run(*options); }; });
            };
            CLI::App* add = sub.add_subcommand(
                "add", "Add an account (the first one an administrator, added without --as)");
            add->add_option("NAME", options->name, "User name (never reused)")->required();
            add->add_option("--full-name", options->fullName, "The person's full name")->required();
            add->add_option("--role", options->role, "operator, reviewer or administrator")
                ->required();
            CLI::App* list = sub.add_subcommand("list", "List the accounts");
            list->add_flag("--json", options->json, "Print JSON");
            CLI::App* disable = sub.add_subcommand("disable", "Disable an account");
            CLI::App* enable =
                sub.add_subcommand("enable", "Enable a disabled or locked account again");
            CLI::App* passwd = sub.add_subcommand("passwd", "Set a new password of an account");
            for (CLI::App* command : {disable, enable, passwd}) {
                command->add_option("NAME", options->name, "User name")->required();
            }
            for (CLI::App* command : {add, disable, enable, passwd}) {
                command->add_option("--as", options->as,
                                    "The administrator making the change (asks the password)");
            }
            bind(add, RunAdd);
            bind(list, RunList);
            bind(disable, RunDisable);
            bind(enable, RunEnable);
            bind(passwd, RunPasswd);
            return [runner] { return (*runner)(); };
        },
    };
}

}  // namespace kxv::app
