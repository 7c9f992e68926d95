// kxv db: care of the validation database file: a check of its pages, references and
// identity, a consistent encrypted backup, a new password or key file, and an upgrade of an
// older layout. Exit codes as everywhere: 0, 3 (the check found faults), 2 bad input, 1.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "commands/Database.h"
#include "platform/utility/UserInput.h"

namespace kxv::app {

namespace {

// One DbOptions is shared by every db subcommand, so each field holds only what the chosen
// subcommand was given and keeps its default otherwise.
struct DbOptions {
    std::string db;
    std::string file;
    bool newKeyFile = false;
    std::string setting;
    std::string value;
    // Only set reads this. It becomes the caller of RunSet's session, and set gets no other audit
    // options.
    std::string as;
    ActorOptions actor;  // of backup, rekey and upgrade
};

int RunCheck(const DbOptions& options) {
    // Check opens its session with the database path alone, with no actor.
    const Session session = MakeSession(options.db);
    // Each problem found goes to standard output on its own line, prefixed by the database path.
    // The count goes to standard error. Only an empty list leads to the ok line and kExitSuccess.
    const std::vector<std::string> problems = kxv::commands::CheckDatabase(session);
    const std::string& path = session.database;
    for (const std::string& problem : problems) {
        std::cout << path << ": " << problem << "\n";
    }
    if (!problems.empty()) {
        std::cerr << "kxv: " << path << " is not sound: " << problems.size() << " fault(s)\n";
        // kExitNo is the code the check help gives as exit 3. It keeps found faults apart from bad
        // input and failures.
        return kExitNo;
    }
    std::cout << path << ": ok\n";
    return kExitSuccess;
}

int RunBackup(const DbOptions& options) {
    const Session session = MakeSession(options.db, options.actor);
    kxv::commands::BackupDatabase(session, {options.file});
    std::cout << "Backed up " << session.database << " to "
              << kxv::commands::BackupPath(options.file) << " (encrypted with the same password)\n";
    return kExitSuccess;
}

// From the terminal, typed twice without echo; else the first line of standard input.
std::string ReadNewPassword() {
    std::string password;
    if (kxv::InputIsTerminal()) {
        std::string again;
        std::cerr << "New database password: " << std::flush;
        kxv::ReadInputLine(password, true);
        std::cerr << "\nThe same again: " << std::flush;
        kxv::ReadInputLine(again, true);
        std::cerr << "\n";
        // A mismatch throws before the password is handed on, so nothing is changed. Piped input
        // has no second entry to compare, so its first line is taken as it is.
        if (password != again) {
            throw UsageError("the two passwords differ; nothing was changed");
        }
    } else {
        kxv::ReadInputLine(password, true);
    }
    return password;
}

int RunRekey(const DbOptions& options) {
    const Session session = MakeSession(options.db, options.actor);
    const kxv::commands::RekeyResult result =
        kxv::commands::RekeyDatabase(session, {options.newKeyFile, ReadNewPassword});
    if (options.newKeyFile) {
        std::cout << "The database " << session.database << " has a new key, kept in "
                  << result.keyFile << "\n";
    } else {
        std::cout << "The database " << session.database
                  << " has a new password; give it in KXV_DB_PASSWORD from now on\n";
    }
    // Each note of the result goes to Note with the session, after the line about the new password
    // or key.
    for (const std::string& note : result.notes) {
        kxv::commands::Note(session, note);
    }
    std::cout << "Backups made before keep the old password or key.\n";
    return kExitSuccess;
}

int RunUpgrade(const DbOptions& options) {
    const Session session = MakeSession(options.db, options.actor);
    const std::string& path = session.database;
    // Each of the four outcomes prints one line and returns kExitSuccess, so the exit code does
    // not tell an upgraded file from one that was already up to date.
    switch (kxv::commands::UpgradeDatabase(session)) {
        case kxv::commands::UpgradeOutcome::UpToDate:
            std::cout << path << " is up to date\n";
            break;
        case kxv::commands::UpgradeOutcome::Upgraded:
            std::cout << path << " was upgraded\n";
            break;
        case kxv::commands::UpgradeOutcome::RecordsCovered:
            std::cout << path << " was upgraded: its audit trail covers its records from here on\n";
            break;
        case kxv::commands::UpgradeOutcome::TrailStarted:
            std::cout << path << " was upgraded: its audit trail starts here\n";
            break;
    }
    return kExitSuccess;
}

// kxv db set cfr on|off: the CFR mode, switched by an administrator; kxv db set RULE VALUE: a
// rule of the accounts.
int RunSet(const DbOptions& options) {
    // A fresh ActorOptions carrying only --as, since set takes no audit options.
    ActorOptions caller;
    caller.as = options.as;
    const Session session = MakeSession(options.db, caller);
    // Any setting other than cfr goes to SetDatabaseSetting with its value as typed. The
    // whole-number form is not checked here.
    if (options.setting != "cfr") {
        kxv::commands::SetDatabaseSetting(session, {options.setting, options.value});
        std::cout << options.setting << " is " << options.value << " in " << session.database
                  << "\n";
        return kExitSuccess;
    }
    // The VALUE check has already limited cfr to on or off, so anything that is not on means off.
    const bool on = options.value == "on";
    const kxv::commands::CfrModeResult result = kxv::commands::SetCfrMode(session, {on});
    std::cout << "CFR mode is " << (on ? "on" : "off") << " in " << session.database << "\n";
    // The recovery code is printed only when SetCfrMode returned one, after the mode line.
    if (result.recoveryCode) {
        PrintRecoveryCode(*result.recoveryCode);
    }
    return kExitSuccess;
}

}  // namespace

Command DbCommand() {
    return {
        "db",
        "Check, back up, rekey, upgrade or set up the validation database",
        [](CLI::App& sub) -> Runner {
            // Held by shared pointer, so the parsers that write into it and the runners that read
            // it later all see the same options after this setup lambda returns.
            auto options = std::make_shared<DbOptions>();
            // Exactly one subcommand must be named. CLI11 rejects zero or two before any callback
            // runs.
            sub.require_subcommand(1);
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            // CLI11 runs a subcommand's callback after that subcommand parses. The callback stores
            // its Run function here, and the runner returned at the end calls whatever was stored.
            auto runner = std::make_shared<Runner>();
            CLI::App* check = sub.add_subcommand(
                "check", "Check pages, references and identity (exit 3: faults)");
            check->callback(
                [runner, options] { *runner = [options] { return RunCheck(*options); }; });
            CLI::App* backup = sub.add_subcommand(
                "backup", "Write a consistent encrypted copy to FILE (never replaces a file)");
            backup->add_option("FILE", options->file, "Where the copy goes")->required();
            backup->callback(
                [runner, options] { *runner = [options] { return RunBackup(*options); }; });
            CLI::App* rekey = sub.add_subcommand(
                "rekey", "Give the database a new password (from the terminal or standard input)");
            rekey->add_flag("--new-key-file", options->newKeyFile,
                            "Use a new random key, kept in the key file, instead");
            rekey->callback(
                [runner, options] { *runner = [options] { return RunRekey(*options); }; });
            CLI::App* upgrade =
                sub.add_subcommand("upgrade", "Bring the tables of an older layout up to date");
            upgrade->callback(
                [runner, options] { *runner = [options] { return RunUpgrade(*options); }; });
            CLI::App* set = sub.add_subcommand(
                "set",
                "Change a setting of the database (an administrator, --as): cfr on|off, "
                "password-min-length N, password-max-age-days N (0: never), lockout-seconds N");
            set->add_option("SETTING", options->setting, "The setting")
                ->check(CLI::IsMember(
                    {"cfr", "password-min-length", "password-max-age-days", "lockout-seconds"}))
                ->required();
            set->add_option("VALUE", options->value, "on or off for cfr; else a whole number")
                ->check(
                    [options](const std::string& value) {
                        // The check reads the SETTING already stored in the shared options. For
                        // cfr only on or off pass with an empty string (CLI11's success). For any
                        // other setting every value passes here.
                        return options->setting != "cfr" || value == "on" || value == "off"
                                   ? std::string()
                                   : "cfr is on or off, not " + value;
                    },
                    "on|off or NUMBER")
                ->required();
            // Set is changed by an administrator, so --as is required and the password is asked
            // for that account.
            set->add_option("--as", options->as, "The administrator (asks the password)")
                ->required();
            set->callback([runner, options] { *runner = [options] { return RunSet(*options); }; });
            // --db is also accepted after the subcommand name. Both spellings write the same
            // options->db.
            for (CLI::App* command : {check, backup, rekey, upgrade, set}) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
            }
            // Only the subcommands that copy or change the file get audit options. Check only
            // reads, and set uses --as instead.
            for (CLI::App* command : {backup, rekey, upgrade}) {
                AddAuditOptions(*command, options->actor, true, true);
            }
            return [runner] { return (*runner)(); };
        },
    };
}

}  // namespace kxv::app
