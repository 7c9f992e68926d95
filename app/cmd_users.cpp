// kxv users: the accounts of the validation database. The first account must be an
// administrator; once one exists, every change needs an administrator's password (--as), but
// for an account's own new password (kxv users passwd NAME, without --as) and the recovery code
// of a locked administrator. Passwords are read as app/PasswordInput.h says: the acting
// account's first, then the new password and its confirmation.
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "commands/Names.h"
#include "commands/Users.h"
#include "stores/Accounts.h"

namespace kxv::app {

namespace {

using kxv::accounts::Account;

// One instance is shared by every users subcommand, and each option of every subcommand writes
// into it. Exactly one subcommand is parsed, so only its fields are filled. The rest keep their
// defaults: empty strings and false. An empty as means no --as was given.
struct UsersOptions {
    std::string db;
    std::string name;
    std::string fullName;
    std::string role;
    std::string as;
    bool json = false;
    bool recoveryCode = false;
};

// The session of an account change: the administrator --as names makes it.
Session ChangeSession(const UsersOptions& options) {
    // Only the --as name is carried into the session; the caller's other fields keep their
    // defaults. With no --as (the first add, your own passwd, a recovery-code unlock) the session
    // carries no acting name.
    ActorOptions caller;
    caller.as = options.as;
    return MakeSession(options.db, caller);
}

int RunAdd(const UsersOptions& options) {
    // The new password is handed over as a function, so it is read only when AddUser calls it, not
    // before the account change is checked.
    kxv::commands::AddUser(ChangeSession(options),
                           {options.name, options.fullName, options.role, [] {
                                return ReadNewAccountPassword("Password of the new account: ");
                            }});
    // The role is printed as given on the command line; the name and full name go through
    // Printable.
    std::cout << "Added " << options.role << " " << Printable(options.name) << " ("
              << Printable(options.fullName) << ")\n";
    return kExitSuccess;
}

int RunList(const UsersOptions& options) {
    // Listing needs no acting account: list takes no --as, so the session is made from the
    // database alone.
    const std::vector<Account> accounts = kxv::commands::ListUsers(MakeSession(options.db));
    if (options.json) {
        nlohmann::json out = nlohmann::json::array();
        for (const Account& account : accounts) {
            // locked_until is JSON null unless the account is locked now and has a time. A
            // leftover time on an unlocked account is not reported.
            out.push_back({{"user", account.user},
                           {"full_name", account.fullName},
                           {"role", account.role},
                           {"active", account.active},
                           {"locked", account.Locked()},
                           {"locked_until", account.Locked() && !account.lockedUntil.empty()
                                                ? nlohmann::json(account.lockedUntil)
                                                : nlohmann::json()},
                           {"must_change_password", account.mustChange},
                           {"password_set", account.passwordSet},
                           {"failed_attempts", account.failedAttempts},
                           {"created", account.created}});
        }
        std::cout << JsonText(out) << "\n";
        return kExitSuccess;
    }
    // An empty database returns success and points at the command for the first account, which
    // must be an administrator.
    if (accounts.empty()) {
        std::cout << "No accounts (kxv users add NAME --full-name TEXT --role administrator)\n";
        return kExitSuccess;
    }
    // std::left stays set on the stream, so every later setw pads on the right. A value longer
    // than its column is not cut and shifts the following columns.
    std::cout << std::left << std::setw(20) << "User" << std::setw(15) << "Role" << std::setw(10)
              << "State" << std::setw(28) << "Full name"
              << "Password\n";
    for (const Account& account : accounts) {
        // Disabled outranks locked: an account that is both shows "disabled".
        const char* state = !account.active ? "disabled" : account.Locked() ? "locked" : "active";
        // Only the first ten characters of passwordSet are shown; substr returns shorter values
        // whole, and an empty one leaves just "set ".
        std::string password = "set " + account.passwordSet.substr(0, 10);
        if (account.mustChange) {
            password += ", temporary";
        }
        // The lock time is added only while the account is locked, matching the JSON's
        // locked_until.
        if (account.Locked() && !account.lockedUntil.empty()) {
            password += ", locked until " + account.lockedUntil;
        }
        std::cout << std::left << std::setw(20) << Printable(account.user) << std::setw(15)
                  << account.role << std::setw(10) << state << std::setw(28)
                  << Printable(account.fullName) << password << "\n";
    }
    return kExitSuccess;
}

int RunDisable(const UsersOptions& options) {
    kxv::commands::DisableUser(ChangeSession(options), {options.name});
    std::cout << "Disabled " << Printable(options.name) << "\n";
    return kExitSuccess;
}

int RunEnable(const UsersOptions& options) {
    kxv::commands::EnableUser(ChangeSession(options), {options.name});
    std::cout << "Enabled " << Printable(options.name) << "\n";
    return kExitSuccess;
}

int RunUnlock(const UsersOptions& options) {
    // Exactly one way to unlock must be chosen. Both given gives true == true and is refused;
    // neither gives false == false and is refused too.
    if (options.recoveryCode == !options.as.empty()) {
        throw UsageError("give either --as ADMINISTRATOR or --recovery-code");
    }
    if (options.recoveryCode) {
        // The session carries no acting name here; the recovery code is read through the
        // account-password prompt only when the library asks for it.
        kxv::commands::UnlockWithRecoveryCode(
            ChangeSession(options),
            {options.name, [] { return ReadAccountPassword("Recovery code: "); }});
    } else {
        // The --as administrator unlocks the account; that administrator's password is asked for
        // by the session.
        kxv::commands::UnlockUser(ChangeSession(options), {options.name});
    }
    std::cout << "Unlocked " << Printable(options.name) << "\n";
    return kExitSuccess;
}

int RunPasswd(const UsersOptions& options) {
    // SetUserPassword returns whether the new password is temporary, as with an administrator's
    // reset under --as. The lambda captures options by reference so the prompt can name the
    // account.
    const bool temporary = kxv::commands::SetUserPassword(
        ChangeSession(options),
        {options.name,
         [&] { return ReadNewAccountPassword("New password of " + options.name + ": "); }});
    std::cout << "New password set for " << Printable(options.name) << "\n";
    if (temporary) {
        std::cout << "It is temporary: " << Printable(options.name)
                  << " sets its own with 'kxv users passwd " << Printable(options.name)
                  << "' before validating in CFR mode or signing\n";
    }
    return kExitSuccess;
}

int RunRecoveryCode(const UsersOptions& options) {
    // The new code is printed once here and nowhere else.
    const std::string code = kxv::commands::NewRecoveryCode(ChangeSession(options));
    PrintRecoveryCode(code);
    return kExitSuccess;
}

}  // namespace

Command UsersCommand() {
    return {
        "users",
        "The accounts of the validation database",
        [](CLI::App& sub) -> Runner {
            // The options, the per-subcommand callbacks and the returned runner share this object
            // through shared_ptr, so it outlives this setup lambda.
            auto options = std::make_shared<UsersOptions>();
            // Exactly one subcommand must be given; anything else is a parse error.
            sub.require_subcommand(1);
            // This slot starts empty. The callback of whichever subcommand was parsed fills it
            // with that subcommand's run function.
            auto runner = std::make_shared<Runner>();
            auto bind = [runner, options](CLI::App* command, int (*run)(const UsersOptions&)) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
                // CLI11 runs a subcommand's callback only when that subcommand was used, after its
                // options are parsed. So only the chosen one stores its runner.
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
            CLI::App* unlock = sub.add_subcommand(
                "unlock", "End the wait of a locked account (--as, or --recovery-code)");
            unlock->add_flag("--recovery-code", options->recoveryCode,
                             "Free a locked administrator with the recovery code (asked)");
            CLI::App* passwd = sub.add_subcommand(
                "passwd",
                "Set your own password (asks the current one), or reset one as an administrator "
                "(--as; temporary)");
            CLI::App* recovery = sub.add_subcommand(
                "recovery-code", "Make a new recovery code, replacing the old one (shown once)");
            // These four subcommands share one required NAME field. list and recovery-code take no
            // NAME.
            for (CLI::App* command : {disable, enable, unlock, passwd}) {
                command->add_option("NAME", options->name, "User name")->required();
            }
            // --as is offered everywhere but list, which needs no acting account.
            for (CLI::App* command : {add, disable, enable, unlock, passwd, recovery}) {
                command->add_option("--as", options->as,
                                    "The administrator making the change (asks the password)");
            }
            bind(add, RunAdd);
            bind(list, RunList);
            bind(disable, RunDisable);
            bind(enable, RunEnable);
            bind(unlock, RunUnlock);
            bind(passwd, RunPasswd);
            bind(recovery, RunRecoveryCode);
            // The slot is read when the runner is called after parsing, not now while it is still
            // empty.
            return [runner] { return (*runner)(); };
        },
    };
}

}  // namespace kxv::app
