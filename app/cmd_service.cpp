// kxv service: the instrument service. run serves the commands on the message bus as the
// service's own account; setup makes that account, its group, its state folder and the
// database key, and can move a personal validation database into the state folder; status says
// how clients reach the service and whether it answers. Exit codes as everywhere; status: 0
// the service answers, 3 it does not.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/io/DurableFile.h"
#include "platform/types/ComError.h"
#include "platform/utility/CKaxonInterface.h"
#include "service/Daemon.h"
#include "service/ServiceConfig.h"
#include "stores/Accounts.h"
#include "stores/AuditTrail.h"

extern char** environ;

namespace kxv::app {

namespace {

using kxv::service::ServiceSettings;

struct ServiceOptions {
    std::string configDir;
    std::string adopt;
    ActorOptions actor;  // of the adoption's audit entries
};

ServiceSettings Settings(const ServiceOptions& options) {
    return kxv::service::ReadServiceSettings(
        options.configDir.empty() ? kxv::service::ConfigDirectory() : options.configDir);
}

std::string SystemError(const std::string& what, int error = errno) {
    return what + ": " + std::strerror(error);
}

// The service's account, as the system knows it.
struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;  // its own group
};

std::optional<Account> FindAccount(const std::string& name) {
    const passwd* entry = getpwnam(name.c_str());
    if (entry == nullptr) {
        return std::nullopt;
    }
    return Account{name, entry->pw_uid, entry->pw_gid};
}

// This process becomes the account: its groups, its group, then its user, for good.
void BecomeAccount(const std::string& name) {
    const std::optional<Account> account = FindAccount(name);
    if (!account) {
        throw std::runtime_error("the service's account " + name +
                                 " does not exist (kxv service setup makes it); the service "
                                 "does not run as root");
    }
    if (initgroups(name.c_str(), account->gid) != 0 || setgid(account->gid) != 0 ||
        setuid(account->uid) != 0) {
        throw std::runtime_error(SystemError("cannot become the service's account " + name));
    }
    if (setuid(0) == 0) {
        throw std::runtime_error("the service could take root's rights back; it does not run");
    }
}

int RunService(const ServiceOptions& options) {
    const ServiceSettings settings = Settings(options);
    if (geteuid() == 0 && settings.user != "root") {
        BecomeAccount(settings.user);
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::runtime_error("cannot find the kxv program: " + error.message());
    }
    return kxv::service::RunDaemon(settings, program.string());
}

// Runs a program of the system (groupadd, useradd) and waits for it; its messages go to
// stderr. A failure to run it or an exit code other than 0 is a std::runtime_error.
void RunSystemProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        throw std::runtime_error(SystemError("cannot run " + args[0], failed));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(SystemError("cannot wait for " + args[0]));
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed (" +
                                 (WIFEXITED(status)
                                      ? "exit code " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status))) +
                                 ")");
    }
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string OwnerName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(uid);
}

// Gives path (never followed if a link) to account with mode; true when that changed anything.
bool OwnPrivately(const std::string& path, const Account& account, mode_t mode) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error(SystemError("cannot look at " + path));
    }
    if (S_ISLNK(info.st_mode)) {
        throw std::runtime_error(path + " is a symbolic link; the service keeps no links");
    }
    bool changed = false;
    if (info.st_uid != account.uid || info.st_gid != account.gid) {
        if (lchown(path.c_str(), account.uid, account.gid) != 0) {
            throw std::runtime_error(SystemError("cannot give " + path + " to " + account.name));
        }
        changed = true;
    }
    if ((info.st_mode & 07777) != mode) {
        if (chmod(path.c_str(), mode) != 0) {
            throw std::runtime_error(SystemError("cannot set the mode of " + path));
        }
        changed = true;
    }
    return changed;
}

// What setup did, one line each.
class Report {
public:
    void Did(const std::string& line) {
        std::cout << line << "\n";
        m_any = true;
    }
    bool Any() const { return m_any; }

private:
    bool m_any = false;
};

void EnsureGroup(const ServiceSettings& settings, Report& report) {
    if (getgrnam(settings.group.c_str()) != nullptr) {
        return;
    }
    RunSystemProgram({"groupadd", "--system", settings.group});
    report.Did("Made the system group " + settings.group);
}

Account EnsureAccount(const ServiceSettings& settings, Report& report) {
    if (!FindAccount(settings.user)) {
        RunSystemProgram({"useradd", "--system", "--no-create-home", "--home-dir",
                          settings.stateDir, "--shell", "/usr/sbin/nologin", "--gid",
                          settings.group, settings.user});
        report.Did("Made the system account " + settings.user + " (group " + settings.group + ")");
    }
    const std::optional<Account> account = FindAccount(settings.user);
    if (!account) {
        throw std::runtime_error("the account " + settings.user + " cannot be found after useradd");
    }
    return *account;
}

// A folder of the service's own: made when missing (its parents as the umask says), 0700 and
// owned by the account.
void EnsureFolder(const std::string& path, const std::string& what, const Account& account,
                  Report& report) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            throw std::runtime_error(SystemError("cannot look at " + path));
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (mkdir(path.c_str(), 0700) != 0) {
            throw std::runtime_error(SystemError("cannot make " + path));
        }
        OwnPrivately(path, account, 0700);
        report.Did("Made " + what + " " + path + " (0700, owned by " + account.name + ")");
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        throw std::runtime_error(what + " " + path + " is not a folder");
    }
    if (OwnPrivately(path, account, 0700)) {
        report.Did("Set " + what + " " + path + " to 0700, owned by " + account.name);
    }
}

void EnsureKey(const ServiceSettings& settings, const Account& account, Report& report) {
    const std::string keyFile = kxv::service::ServiceKeyFilePath(settings);
    if (access(keyFile.c_str(), F_OK) == 0) {
        if (OwnPrivately(keyFile, account, 0600)) {
            report.Did("Set the database key " + keyFile + " to 0600, owned by " + account.name);
        }
        return;
    }
    CKaxonInterface::WriteNewKXDatabaseKeyFile(keyFile.c_str());
    OwnPrivately(keyFile, account, 0600);
    report.Did("Made a new database key " + keyFile + " (0600, owned by " + account.name + ")");
}

// Refuses an adoption before anything is changed: the state folder holds a database already,
// or the file is not a validation database this user's key opens.
void CheckAdoption(const ServiceSettings& settings, const Session& session) {
    const std::string target = kxv::service::ServiceDatabasePath(settings);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
        throw UsageError("the service has a database already (" + target +
                         "); nothing was changed");
    }
    // Under another name the file would stay behind, open to its user's old key.
    struct stat info {};
    if (lstat(session.database.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            throw UsageError(session.database +
                             " is a symbolic link: name the database itself; nothing was changed");
        }
        if (info.st_nlink > 1) {
            throw UsageError(session.database + " has " + std::to_string(info.st_nlink) +
                             " names (hard links): remove the others first; nothing was changed");
        }
    }
    try {
        kxv::commands::ReadValidationDatabase(session);
    } catch (const UsageError&) {
        throw;
    } catch (const _com_error& failure) {
        throw UsageError(session.database + ": " + failure.ErrorMessage().str() +
                         "; nothing was changed");
    } catch (const std::exception& failure) {
        throw UsageError(std::string(failure.what()) + "; nothing was changed");
    }
}

// Puts from at to unless something is there, and makes the rename outlast a crash.
void PlaceNew(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            throw UsageError("the service has a database already (" + to +
                             "); nothing was changed");
        }
        throw std::runtime_error(SystemError("cannot move the database to " + to));
    }
    const int folder = open(std::filesystem::path(to).parent_path().c_str(), O_RDONLY);
    if (folder < 0 || fsync(folder) != 0) {
        const int error = errno;
        if (folder >= 0) {
            close(folder);
        }
        throw std::runtime_error(SystemError("cannot flush the folder of " + to, error));
    }
    close(folder);
}

// Moves the person's validation database into the state folder under a new key of the
// service's: a consistent copy, rekeyed (database.rekey) and recorded (service.adopt) by the
// caller, is put in place; then the key file takes the new key and the file is removed from
// where it was. The file is had alone throughout, so nothing written to it is lost. A key
// change cut short after the database was placed leaves the key in the pending key file, where
// every opening of the database finds it.
void Adopt(const ServiceSettings& settings, const Account& account, const Session& session,
           Report& report) {
    const std::string& file = session.database;
    // Where it was, as the entry and the person will find it later.
    const std::string from = std::filesystem::absolute(file).lexically_normal().string();
    const std::string target = kxv::service::ServiceDatabasePath(settings);
    const std::string staging = target + ".adopting";
    const std::string keyFile = kxv::service::ServiceKeyFilePath(settings);
    const std::string servicePendingKey = keyFile + ".new";
    const CString oldKey = CKaxonInterface::GetKXDatabasePassword();

    CKXDatabase source;
    try {
        source.Open(file.c_str(), "", oldKey, true);
    } catch (const _com_error& failure) {
        throw std::runtime_error("cannot have " + file +
                                 " to itself: " + failure.ErrorMessage().str() +
                                 "; close the programs that use it and try again");
    }
    // Left by an adoption cut short before the database was placed.
    std::remove(staging.c_str());
    std::remove(servicePendingKey.c_str());
    try {
        source.BackupTo(staging.c_str());
        const CString newKey =
            CKaxonInterface::WriteNewKXDatabaseKeyFile(servicePendingKey.c_str());
        {
            CKXDatabase copy;
            copy.Open(staging.c_str(), "", oldKey, true);
            const kxv::accounts::Actor actor = kxv::commands::SignInCaller(copy, session);
            CKXVDataManager::ChangePassword(copy, actor, target.c_str(), newKey, oldKey,
                                            "key file");
            CKXTransaction change(copy);
            kxv::accounts::RequireAuthority(copy, actor, kxv::accounts::Authority::RecordChange);
            kxv::audit::Append(copy,
                               {"service.adopt", target, std::nullopt,
                                kxv::audit::JsonObject().Text("from", from).Str()},
                               actor.AsOperator());
            change.Commit();
        }
        OwnPrivately(staging, account, 0600);
        OwnPrivately(servicePendingKey, account, 0600);
        PlaceNew(staging, target);
    } catch (...) {
        std::remove(staging.c_str());
        std::remove(servicePendingKey.c_str());
        throw;
    }
    try {
        kxv::io::Rename(servicePendingKey, keyFile);
    } catch (const std::system_error& failure) {
        throw std::runtime_error("the service's database has its new key, but " + keyFile +
                                 " could not be replaced: the key is in " + servicePendingKey +
                                 ": " + failure.code().message());
    }
    report.Did("Moved the validation database " + from + " to " + target + " (0600, owned by " +
               account.name + "), with its audit trail");
    report.Did("Made a new database key " + keyFile + " (0600, owned by " + account.name +
               "): the database is under it now");
    if (unlink(file.c_str()) != 0) {
        throw std::runtime_error(
            SystemError("the service has the database now, but " + file + " could not be removed"));
    }
    source.Close();
    report.Did("Removed " + from);
}

int RunSetup(const ServiceOptions& options) {
    if (geteuid() != 0) {
        throw UsageError("kxv service setup makes a system account: run it as root");
    }
    const ServiceSettings settings = Settings(options);
    std::optional<Session> adopting;
    if (!options.adopt.empty()) {
        adopting = MakeSession(options.adopt, options.actor);
        CheckAdoption(settings, *adopting);
    }
    Report report;
    EnsureGroup(settings, report);
    const Account account = EnsureAccount(settings, report);
    EnsureFolder(settings.stateDir, "the state folder", account, report);
    const std::string keyFolder =
        std::filesystem::path(kxv::service::ServiceKeyFilePath(settings)).parent_path();
    EnsureFolder(keyFolder, "the key's folder", account, report);
    if (adopting) {
        Adopt(settings, account, *adopting, report);
    } else {
        EnsureKey(settings, account, report);
    }
    if (!report.Any()) {
        std::cout << "The service is set up in " << settings.stateDir
                  << " already; nothing was changed\n";
    }
    return kExitSuccess;
}

// A file or folder as status shows it: its owner and mode, or why they are not known.
std::string Describe(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return path +
               (errno == ENOENT ? " (missing)" : " (" + SystemError("cannot look", errno) + ")");
    }
    return path + " (owner " + OwnerName(info.st_uid) + ", mode " + ModeText(info.st_mode) + ")";
}

// Whether a connection of the bus owns the service's name.
bool Answers(kxv::service::Mode bus, std::string& why) {
    int argc = 1;
    char name[] = "kxv";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    const QDBusConnection connection = bus == kxv::service::Mode::Session
                                           ? QDBusConnection::sessionBus()
                                           : QDBusConnection::systemBus();
    if (!connection.isConnected()) {
        why = "no bus: " + connection.lastError().message().toStdString();
        return false;
    }
    const QDBusReply<bool> owned =
        connection.interface()->isServiceRegistered(kxv::service::kBusName);
    if (!owned.isValid()) {
        why = owned.error().message().toStdString();
        return false;
    }
    return owned.value();
}

int RunStatus(const ServiceOptions& options) {
    const ServiceSettings settings = Settings(options);
    std::cout << "Clients use: " << kxv::service::ModeName(kxv::service::ClientMode()) << "\n";
    std::cout << "State folder: " << Describe(settings.stateDir) << "\n";
    std::cout << "Database: " << Describe(kxv::service::ServiceDatabasePath(settings)) << "\n";
    std::string why;
    const bool answers = Answers(settings.bus, why);
    std::cout << "Service: " << (answers ? "answers" : "does not answer") << " on the "
              << kxv::service::ModeName(settings.bus) << " bus as " << kxv::service::kBusName
              << (why.empty() ? "" : " (" + why + ")") << "\n";
    return answers ? kExitSuccess : kExitNo;
}

}  // namespace

Command ServiceCommand() {
    return {
        "service",
        "Run, set up or look at the instrument service (settings: --config DIR, else "
        "KXV_CONFIG_DIR, else /etc/kxvalidation)",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<ServiceOptions>();
            sub.require_subcommand(1);
            auto runner = std::make_shared<Runner>();
            CLI::App* run = sub.add_subcommand(
                "run", "Serve the commands on the message bus (started as root: as its account)");
            run->callback(
                [runner, options] { *runner = [options] { return RunService(*options); }; });
            CLI::App* setup = sub.add_subcommand(
                "setup",
                "As root: make the service's account, group, state folder and database key");
            setup->add_option("--adopt", options->adopt,
                              "Move this validation database (opened with your key) into the "
                              "state folder, under a new key");
            AddAuditOptions(*setup, options->actor, true, true);
            setup->callback(
                [runner, options] { *runner = [options] { return RunSetup(*options); }; });
            CLI::App* status = sub.add_subcommand(
                "status",
                "How clients reach the service, its database, and whether it answers "
                "(exit 3: it does not)");
            status->callback(
                [runner, options] { *runner = [options] { return RunStatus(*options); }; });
            for (CLI::App* command : {run, setup, status}) {
                command->add_option("--config", options->configDir,
                                    "The service's settings folder (kxvalidation.conf)");
            }
            return [runner] { return (*runner)(); };
        },
    };
}

}  // namespace kxv::app
