// kxv db: care of the validation database file: a check of its pages, references and
// identity, a consistent encrypted backup, a new password or key file, and an upgrade of an
// older layout. Exit codes as everywhere: 0, 3 (the check found faults), 2 bad input, 1.
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/PasswordInput.h"
#include "commands/ValidationDatabase.h"
#include "platform/database/KXDatabase.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/CKaxonInterface.h"
#include "platform/utility/Settings.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"
#include "stores/CGeneralInfoTbl.h"

namespace kxv::app {

namespace {

struct DbOptions {
    std::string db;
    std::string file;
    bool newKeyFile = false;
    std::string setting;
    std::string value;
    std::string as;
    ActorOptions actor;  // of backup, rekey and upgrade
};

std::string ExistingDatabase(const DbOptions& options) {
    const std::string path = ValidationDatabasePath(options.db);
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(path, error))) {  // or a dangling link
        throw UsageError("no validation database at " + path);
    }
    return path;
}

// Opens the file for reading with its password; a password that does not fit is one line.
void OpenForReading(CKXDatabase& database, const std::string& path) {
    FinishInterruptedKeyChange(MakeSession(path));
    try {
        database.OpenForReading(path.c_str(), CKaxonInterface::GetKXDatabasePassword());
    } catch (const _com_error& error) {
        if (error.Error() == DB_SEC_E_AUTH_FAILED) {
            throw std::runtime_error("the database password does not fit " + path +
                                     " (see KXV_DB_PASSWORD), or it is not a database");
        }
        throw;
    }
}

// Opens the file for reading with its password and demands the identity of a validation
// database, whatever the layout of its tables.
void OpenValidationFile(CKXDatabase& database, const std::string& path) {
    OpenForReading(database, path);
    if (!CGeneralInfoTbl(database).IsIdentityValid()) {
        throw std::runtime_error(path + " is not a validation database; it was left as it is");
    }
}

int RunCheck(const DbOptions& options) {
    const std::string path = ExistingDatabase(options);
    CKXDatabase database;
    std::vector<std::string> problems =
        IntegrityFaults(database, [&] { OpenForReading(database, path); });
    const bool damaged = !problems.empty() && problems.front().rfind("damaged:", 0) == 0;
    if (!damaged && !CGeneralInfoTbl(database).IsIdentityValid()) {
        problems.push_back("the identity record of a validation database is missing or wrong");
    }
    if (problems.empty()) {
        const kxv::audit::VerifyResult audit = kxv::audit::Verify(database);
        for (const std::string& fault : audit.faults) {
            problems.push_back("audit trail: " + fault);
        }
    }
    for (const std::string& problem : problems) {
        std::cout << path << ": " << problem << "\n";
    }
    if (!problems.empty()) {
        std::cerr << "kxv: " << path << " is not sound: " << problems.size() << " fault(s)\n";
        return kExitNo;
    }
    std::cout << path << ": ok\n";
    return kExitSuccess;
}

int RunBackup(const DbOptions& options) {
    const std::string path = ExistingDatabase(options);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(options.file, error))) {
        throw UsageError(options.file + " exists; a backup never replaces a file");
    }
    CKXDatabase database;
    OpenValidationFile(database, path);
    database.Close();
    // The backup is recorded in the database (and in the copy), so it is opened for writing.
    try {
        database.Open(path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false);
    } catch (const _com_error& error) {
        throw std::runtime_error("cannot write the audit trail of " + path + ": " +
                                 error.ErrorMessage().str());
    }
    const kxv::accounts::Actor actor = SignInCaller(database, MakeSession(path, options.actor));
    CKXVDataManager::BackupTo(database, actor, path.c_str(), options.file.c_str());
    std::cout << "Backed up " << path << " to " << options.file
              << " (encrypted with the same password)\n";
    return kExitSuccess;
}

// Echo off for as long as a password is typed.
class NoEcho {
public:
    NoEcho() : m_active(tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    ~NoEcho() {
        if (m_active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios m_saved{};
    bool m_active;
};

// From the terminal, typed twice without echo; else the first line of standard input.
std::string ReadNewPassword() {
    std::string password;
    if (isatty(STDIN_FILENO)) {
        std::string again;
        {
            const NoEcho quiet;
            std::cerr << "New database password: " << std::flush;
            std::getline(std::cin, password);
            std::cerr << "\nThe same again: " << std::flush;
            std::getline(std::cin, again);
            std::cerr << "\n";
        }
        if (password != again) {
            throw UsageError("the two passwords differ; nothing was changed");
        }
    } else {
        std::getline(std::cin, password);
    }
    if (password.empty()) {
        throw UsageError("the new password is empty; nothing was changed");
    }
    return password;
}

int RunRekey(const DbOptions& options) {
    const std::string path = ExistingDatabase(options);
    // A pending key that opens the database is its key: taken into the key file first, never
    // thrown away below as the leftover of an attempt that did not get as far.
    FinishInterruptedKeyChange(MakeSession(path));
    const CString oldKey = CKaxonInterface::GetKXDatabasePassword();
    {
        CKXDatabase probe;
        OpenValidationFile(probe, path);
    }
    // The acting account's password first, then the new one.
    Session session = MakeSession(path, options.actor);
    if (!options.actor.as.empty()) {
        CheckName("user name", options.actor.as);
        const std::string password = session.password("Password of " + options.actor.as + ": ");
        session.password = [password](const std::string&) { return password; };
    }
    const std::string keyFile = CKaxonInterface::GetKXDatabaseKeyFilePath().str();
    const std::string newKeyFile = keyFile + ".new";
    CString newKey;
    if (options.newKeyFile) {
        // Left by an attempt cut short before the database took its key.
        std::remove(newKeyFile.c_str());
        newKey = CKaxonInterface::WriteNewKXDatabaseKeyFile(newKeyFile.c_str());
    } else {
        newKey = ReadNewPassword().c_str();
    }
    try {
        CKXDatabase database;
        try {
            database.Open(path.c_str(), "", oldKey, true);
        } catch (const _com_error& error) {
            throw std::runtime_error("cannot have " + path +
                                     " to itself: " + error.ErrorMessage().str() +
                                     "; close the programs that use it and try again");
        }
        const kxv::accounts::Actor actor = SignInCaller(database, session);
        CKXVDataManager::ChangePassword(database, actor, path.c_str(), newKey, oldKey,
                                        options.newKeyFile ? "key file" : "password");
    } catch (...) {
        if (options.newKeyFile) {
            std::remove(newKeyFile.c_str());
        }
        throw;
    }
    if (options.newKeyFile) {
        // The database is already under the new key: until this rename, the key is in
        // newKeyFile, never lost.
        try {
            kxv::io::Rename(newKeyFile, keyFile);
        } catch (const std::system_error& error) {
            throw std::runtime_error("the database has its new key, but " + keyFile +
                                     " could not be replaced: the key is in " + newKeyFile + ": " +
                                     error.code().message());
        }
        std::cout << "The database " << path << " has a new key, kept in " << keyFile << "\n";
        if (!GetSetting("KXV_DB_PASSWORD").IsEmpty()) {
            std::cerr << "kxv: note: unset KXV_DB_PASSWORD: it no longer fits the database\n";
        }
    } else {
        std::cout << "The database " << path
                  << " has a new password; give it in KXV_DB_PASSWORD from now on\n";
    }
    std::cout << "Backups made before keep the old password or key.\n";
    return kExitSuccess;
}

// The actor of an upgrade, signed in on the file as it is when --as is given.
kxv::accounts::Actor UpgradeActor(const DbOptions& options, const std::string& path) {
    if (options.actor.as.empty()) {
        return NamedActor(options.actor);
    }
    CKXDatabase database;
    database.Open(path.c_str(), "", CKaxonInterface::GetKXDatabasePassword(), false);
    return SignInCaller(database, MakeSession(path, options.actor));
}

int RunUpgrade(const DbOptions& options) {
    const std::string path = ExistingDatabase(options);
    try {
        const CKXVDataManager reader(path.c_str(), CKXVDataManager::ReadOnly{});
        CKXDatabase probe;
        OpenForReading(probe, path);
        if (kxv::audit::CoversRecords(probe)) {
            std::cout << path << " is up to date\n";
            return kExitSuccess;
        }
        const bool audited = kxv::audit::HasTable(probe);
        probe.Close();
        // A database made before the audit trail: its chain starts with this upgrade. One
        // whose trail does not cover its records yet: they are recorded as they are now.
        OpenValidationDatabase(MakeSession(path), UpgradeActor(options, path));
        std::cout << path << " was upgraded"
                  << (audited ? ": its audit trail covers its records from here on\n"
                              : ": its audit trail starts here\n");
        return kExitSuccess;
    } catch (const _com_error& error) {
        if (error.Error() != KXV_E_UPGRADE_NEEDED) {
            ReadValidationDatabase(MakeSession(path));  // fails again, with the usual line
            throw;
        }
    } catch (int) {
        ReadValidationDatabase(MakeSession(path));
        throw;
    }
    OpenValidationDatabase(MakeSession(path), UpgradeActor(options, path));
    std::cout << path << " was upgraded\n";
    return kExitSuccess;
}

// kxv db set cfr on|off: the CFR mode, switched by an administrator.
int RunSet(const DbOptions& options) {
    const std::string path = ExistingDatabase(options);
    const std::unique_ptr<CKXVDataManager> manager = OpenValidationDatabase(MakeSession(path));
    CKXDatabase& database = manager->GetDatabase();
    if (!kxv::accounts::HasAdministrator(database)) {
        throw UsageError(
            "CFR mode is switched by an administrator: add one first (kxv users "
            "add NAME --full-name TEXT --role administrator)");
    }
    ActorOptions caller;
    caller.as = options.as;
    const kxv::accounts::Actor admin = SignInAdministrator(database, MakeSession(path, caller));
    const bool on = options.value == "on";
    try {
        kxv::accounts::SetCfr(database, admin, on);
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
    std::cout << "CFR mode is " << (on ? "on" : "off") << " in " << path << "\n";
    return kExitSuccess;
}

}  // namespace

Command DbCommand() {
    return {
        "db",
        "Check, back up, rekey, upgrade or set up the validation database",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<DbOptions>();
            sub.require_subcommand(1);
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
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
                "set", "Change a setting of the database: cfr on|off (an administrator, --as)");
            set->add_option("SETTING", options->setting, "The setting")
                ->check(CLI::IsMember({"cfr"}))
                ->required();
            set->add_option("VALUE", options->value, "on or off")
                ->check(CLI::IsMember({"on", "off"}))
                ->required();
            set->add_option("--as", options->as, "The administrator (asks the password)")
                ->required();
            set->callback([runner, options] { *runner = [options] { return RunSet(*options); }; });
            for (CLI::App* command : {check, backup, rekey, upgrade, set}) {
                command->add_option("--db", options->db, "Validation database (default: KXV_DB)");
            }
            for (CLI::App* command : {backup, rekey, upgrade}) {
                AddAuditOptions(*command, options->actor, true, true);
            }
            return [runner] { return (*runner)(); };
        },
    };
}

}  // namespace kxv::app
