// kxv service setup as root: the service's account and group, its state folder and database
// key, owned by the account and closed to everyone else; a second run that finds everything in
// place changes nothing; a personal validation database moved into the state folder under the
// service's new key with its audit trail; and the refusals that leave everything as it was.
// The test accounts come from scripts/setup.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using kxv::test::ReadAll;
using kxv::test::ScopedEnv;

// The two accounts and the group must exist before the tests run: SetUp skips ServiceSetupTest and
// its derived suites when any is missing, and only MakesAMissingAccountAndGroup has setup create
// an account and group of its own.
constexpr char kServiceUser[] = "kxvtest-service";
constexpr char kGroup[] = "kxvtest";
constexpr char kMember[] = "kxvtest-member";

// Describes one path without following links. When lstat fails, exists stays false and uid, mode
// and inode keep their zero defaults.
struct Owned {
    bool exists = false;
    uid_t uid = 0;
    unsigned mode = 0;
    ino_t inode = 0;
};

// Uses lstat, so a symbolic link is described as the link itself and not its target. The refusal
// test relies on this to see that a link named for adoption is left in place.
Owned Look(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return {};
    }
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits. For example, a folder with st_mode 040700 gives 0700, which compares equal to
    // 0700u.
    return {true, info.st_uid, static_cast<unsigned>(info.st_mode & 07777), info.st_ino};
}

// What a file holds, short enough to show when it differs.
std::string Fingerprint(const std::filesystem::path& path) {
    // Two fingerprints are equal when the size and std::hash of the bytes agree. The refusal test
    // also fingerprints a state database and key that may not exist; there it only needs the same
    // result before and after the command.
    const std::string bytes = ReadAll(path);
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

// An unknown user gives (uid_t)-1 and not 0, so an ownership check against it cannot pass by
// matching a root-owned file.
uid_t Uid(const char* user) {
    const passwd* entry = getpwnam(user);
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

class ServiceSetupTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The check uses the effective uid. A skip in SetUp ends the test before its body, so the
        // adoption and refusal suites built on this fixture are skipped too.
        if (geteuid() != 0) {
            GTEST_SKIP() << "kxv service setup makes accounts and gives files to them: run as "
                            "root";
        }
        if (getpwnam(kServiceUser) == nullptr || getpwnam(kMember) == nullptr ||
            getgrnam(kGroup) == nullptr) {
            GTEST_SKIP() << "the test accounts are missing: run scripts/setup as root";
        }
        // The scratch folder is reached by the accounts the commands run as.
        std::filesystem::permissions(m_scratch, std::filesystem::perms(0755));
        // Every test starts from settings that name the prepared account and group.
        // MakesAMissingAccountAndGroup rewrites them with a fresh name before running setup.
        WriteSettings(kServiceUser, kGroup);
    }

    void WriteSettings(const std::string& user, const std::string& group) const {
        std::filesystem::create_directories(m_scratch / "etc");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any command reads the file. Each call replaces the whole file.
        std::ofstream(m_scratch / "etc" / "kxvalidation.conf")
            << "KXV_SERVICE=system\nKXV_STATE_DIR=" << State().string()
            << "\nKXV_SERVICE_USER=" << user << "\nKXV_SERVICE_GROUP=" << group << "\n";
    }

    std::filesystem::path State() const { return m_scratch / "var" / "state"; }
    std::filesystem::path StateDatabase() const { return State() / "KXValidationData.mdb"; }
    // The key sits in its own subfolder of the state folder. The first test expects that subfolder
    // to be mode 0700 as well.
    std::filesystem::path KeyFile() const { return State() / "kxvalidation" / "db.key"; }

    // more is appended as it is, so callers start it with a space, as in " --adopt ...".
    Outcome Setup(const std::string& more = "") const {
        return Kxv("service setup --config " + Scratch("etc") + more);
    }

    // A personal database with one stored run, made by kxv validate as its user does.
    std::filesystem::path PersonalDatabase(const std::string& name) const {
        const std::filesystem::path file = m_scratch / name;
        const Outcome made = Kxv("validate --yes --user Kim --measurements " +
                                 Source("examples/reve-high-pass.json") + " --db " + Scratch(name));
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. On failure the test goes on with a path that may hold no database.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return file;
    }

    // kxv ARGS as the service's account on its database with its key, as its workers run.
    Outcome AsService(const std::string& args) const {
        // No null check is needed: SetUp has already skipped the test when this account is
        // missing.
        const passwd* account = getpwnam(kServiceUser);
        // setpriv sets the real and effective ids and loads the account's groups. env -u removes
        // KXV_DB_PASSWORD, which a test may have set through ScopedEnv, and KXV_DB,
        // XDG_CONFIG_HOME and HOME all point into the state folder. This way only what setup left
        // there can open the database.
        const std::string command =
            "setpriv --reuid " + std::to_string(account->pw_uid) + " --regid " +
            std::to_string(account->pw_gid) + " --init-groups env -u KXV_DB_PASSWORD KXV_DB='" +
            StateDatabase().string() + "' XDG_CONFIG_HOME='" + State().string() + "' HOME='" +
            State().string() + "' '" + std::getenv("KXV_BIN_DIR") + "/kxv' " + args + " >" +
            Scratch("service.out") + " 2>" + Scratch("service.err") + " </dev/null";
        // std::system returns a wait status. A child that did not exit normally, for example one
        // killed by a signal, is reported as exit code -1. Its output is read back from the files
        // the shell redirected into.
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(m_scratch / "service.out"),
                ReadAll(m_scratch / "service.err")};
    }
};

TEST_F(ServiceSetupTest, MakesThePrivateStateFolderAndKeyAndASecondRunChangesNothing) {
    const Outcome first = Setup();
    ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
    const Owned folder = Look(State());
    const Owned key = Look(KeyFile());
    ASSERT_TRUE(folder.exists && key.exists) << first.out;
    EXPECT_EQ(folder.uid, Uid(kServiceUser));
    EXPECT_EQ(folder.mode, 0700u);
    EXPECT_EQ(key.uid, Uid(kServiceUser));
    EXPECT_EQ(key.mode, 0600u);
    // The key's own subfolder is closed too, not just the state folder above it.
    EXPECT_EQ(Look(KeyFile().parent_path()).mode, 0700u);
    const std::string keyText = ReadAll(KeyFile());
    // 32 bytes in hex are 64 characters, plus one newline, gives 65.
    EXPECT_EQ(keyText.size(), 65u) << "a key of 32 random bytes in hex, one line";
    // Only the first 64 characters, the key without its newline, are searched for. npos means they
    // appear nowhere in the output.
    EXPECT_EQ(first.out.find(keyText.substr(0, 64)), std::string::npos) << "the key is printed";
    EXPECT_NE(first.out.find("Made the state folder " + State().string()), std::string::npos)
        << first.out;

    const Outcome second = Setup();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The whole output is compared, so a second run may print only this one line.
    EXPECT_EQ(second.out,
              "The service is set up in " + State().string() + " already; nothing was changed\n");
    EXPECT_EQ(ReadAll(KeyFile()), keyText);
    // An equal inode shows the key file was left untouched, not replaced by a new file with the
    // same text.
    EXPECT_EQ(Look(KeyFile()).inode, key.inode);
}

// After a good setup, the state folder is given back to root and opened up, and the key is opened
// to others. A second run must put back the owner and both modes and report it.
TEST_F(ServiceSetupTest, PutsBackTheOwnerAndModeOfAStateFolderOthersCouldOpen) {
    ASSERT_EQ(Setup().exitCode, 0);
    ASSERT_EQ(chown(State().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(State().c_str(), 0755), 0);
    ASSERT_EQ(chmod(KeyFile().c_str(), 0644), 0);
    const Outcome again = Setup();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Look(State()).uid, Uid(kServiceUser));
    EXPECT_EQ(Look(State()).mode, 0700u);
    EXPECT_EQ(Look(KeyFile()).mode, 0600u);
    EXPECT_NE(again.out.find("Set the state folder"), std::string::npos) << again.out;
}

TEST_F(ServiceSetupTest, MakesAMissingAccountAndGroup) {
    // A suffix from the pid keeps runs in different processes on different names. With 13 fixed
    // characters and at most 5 digits, the name has at most 18 characters.
    const std::string name = "kxvtest-made-" + std::to_string(getpid() % 100000);
    WriteSettings(name, name);
    struct Cleanup {
        std::string name;
        // The destructor runs even when an ASSERT ends the test early. The account is deleted
        // before the group, because groupdel refuses a group that is still an account's primary
        // group. Errors are discarded so that names never made do no harm.
        ~Cleanup() {
            std::system(
                ("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str());
        }
    } cleanup{name};
    const Outcome made = Setup();
    ASSERT_EQ(made.exitCode, 0) << made.err << made.out;
    const group* madeGroup = getgrnam(name.c_str());
    ASSERT_NE(madeGroup, nullptr) << made.out;
    const gid_t gid = madeGroup->gr_gid;
    const passwd* account = getpwnam(name.c_str());
    ASSERT_NE(account, nullptr) << made.out;
    EXPECT_EQ(account->pw_gid, gid);
    EXPECT_EQ(std::string(account->pw_shell), "/usr/sbin/nologin");
    EXPECT_EQ(std::string(account->pw_dir), State().string());
    // Below 1000 is the range the test takes as system accounts.
    EXPECT_LT(account->pw_uid, 1000u) << "a system account";
    EXPECT_EQ(Look(State()).uid, account->pw_uid);
    EXPECT_EQ(Look(KeyFile()).uid, account->pw_uid);
    EXPECT_NE(made.out.find("Made the system group " + name), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("Made the system account " + name), std::string::npos) << made.out;
}

// How the person running setup holds the key of the database to adopt, and whether the service
// was set up (with a key of its own) before.
struct Adoption {
    const char* what;
    // true puts the personal key in the environment for every command this test runs in the test
    // process; false leaves KXV_DB_PASSWORD unset for them.
    bool keyInSetting;  // KXV_DB_PASSWORD; else the person's key file
    bool setUpBefore;
};

class ServiceAdoptTest : public ServiceSetupTest, public testing::WithParamInterface<Adoption> {};

TEST_P(ServiceAdoptTest, MovesTheDatabaseWithItsAuditTrailUnderTheServicesNewKey) {
    const Adoption& adoption = GetParam();
    // The optional holds a ScopedEnv only in the first case. It lives to the end of the test, so
    // making the personal database, the adoption and the old-key check all see it.
    std::optional<ScopedEnv> key;
    if (adoption.keyInSetting) {
        key.emplace("KXV_DB_PASSWORD", "personal key of Kim");
    }
    std::string keyBefore;
    // In the second case a key from an earlier setup exists. In the first case keyBefore stays
    // empty, and a 65-character key always differs from it.
    if (adoption.setUpBefore) {
        ASSERT_EQ(Setup().exitCode, 0);
        keyBefore = ReadAll(KeyFile());
    }
    const std::filesystem::path personal = PersonalDatabase("mine.mdb");
    // Named as the person names it, from the folder they are in.
    const std::filesystem::path was = std::filesystem::current_path();
    // Moves into the scratch folder so that the relative name mine.mdb resolves there. The old
    // folder is restored before the first ASSERT that could return early.
    std::filesystem::current_path(m_scratch);
    const Outcome adopted = Kxv("service setup --config " + Scratch("etc") +
                                " --adopt mine.mdb --reason 'the shared PC'");
    std::filesystem::current_path(was);
    ASSERT_EQ(adopted.exitCode, 0) << adopted.err << adopted.out;
    EXPECT_FALSE(std::filesystem::exists(personal)) << "the file stays where it was";
    const Owned database = Look(StateDatabase());
    ASSERT_TRUE(database.exists);
    EXPECT_EQ(database.uid, Uid(kServiceUser));
    EXPECT_EQ(database.mode, 0600u);
    EXPECT_EQ(Look(KeyFile()).uid, Uid(kServiceUser));
    EXPECT_EQ(Look(KeyFile()).mode, 0600u);
    // The test expects no key.new file left beside the key once adoption succeeds.
    EXPECT_FALSE(std::filesystem::exists(KeyFile().string() + ".new"));
    EXPECT_NE(ReadAll(KeyFile()), keyBefore) << "a new key";

    // The service's key opens it, and its trail is whole: the run stored before, the rekey
    // and the adoption.
    const Outcome verified = AsService("audit verify");
    EXPECT_EQ(verified.exitCode, 0) << verified.err << verified.out;
    const Outcome listed = AsService("audit list");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const std::string& entry :
         {std::string("run.store"), std::string("database.rekey"), std::string("service.adopt")}) {
        EXPECT_NE(listed.out.find(entry), std::string::npos) << entry << "\n" << listed.out;
    }
    // The trail must hold the absolute path even though a relative name was given.
    EXPECT_NE(listed.out.find("{\"from\":\"" + personal.string() + "\"}"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("the shared PC"), std::string::npos) << listed.out;
    const Outcome shown = AsService("show --run latest");
    EXPECT_EQ(shown.exitCode, 0) << shown.err;

    // The personal key opens it no more.
    const Outcome oldKey = Kxv("audit verify --db '" + StateDatabase().string() + "'");
    EXPECT_NE(oldKey.exitCode, 0) << oldKey.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceAdoptTest,
    testing::Values(Adoption{"key in KXV_DB_PASSWORD, fresh state folder", true, false},
                    Adoption{"key in the person's key file, service set up before", false, true}));

// What must be refused with everything left as it was.
// What is named to adopt.
enum class Named {
    Database,      // a validation database of its user
    ForeignFile,   // a file that is not one
    SymbolicLink,  // a link to a validation database, which would stay where it is
    SecondName,    // a validation database that has a second name (a hard link) elsewhere
};

// says is a piece of text that must appear on the single line written to stderr.
struct Refusal {
    const char* what;
    bool stateHasDatabase;  // adopted one before
    Named named;
    const char* says;
};

class ServiceAdoptRefusalTest : public ServiceSetupTest,
                                public testing::WithParamInterface<Refusal> {};

TEST_P(ServiceAdoptRefusalTest, LeavesTheFileAndTheStateFolderAsTheyWere) {
    const Refusal& refusal = GetParam();
    // Every database in these cases is made under the same personal key.
    const ScopedEnv key("KXV_DB_PASSWORD", "personal key of Kim");
    // Only the first case adopts a database first. In the others no state database or key exists,
    // and both fingerprints describe missing files.
    if (refusal.stateHasDatabase) {
        PersonalDatabase("first.mdb");
        ASSERT_EQ(Setup(" --adopt " + Scratch("first.mdb")).exitCode, 0);
    }
    // notes.mdb is used by the foreign-file and symbolic-link cases. The other two cases replace
    // it with second.mdb.
    std::filesystem::path file = m_scratch / "notes.mdb";
    switch (refusal.named) {
        case Named::ForeignFile:
            std::ofstream(file) << "these are not the records you are looking for\n";
            break;
        case Named::SymbolicLink:
            // The link points at a real database, so the refusal can only come from the name being
            // a link.
            std::filesystem::create_symlink(PersonalDatabase("second.mdb"), file);
            break;
        case Named::SecondName:
            file = PersonalDatabase("second.mdb");
            // The hard link gives second.mdb a link count of 2, which is what the message "has 2
            // names" counts.
            std::filesystem::create_hard_link(file, m_scratch / "copy-for-later.mdb");
            break;
        case Named::Database:
            file = PersonalDatabase("second.mdb");
            break;
    }
    const std::string fileBefore = Fingerprint(file);
    const std::string stateBefore = Fingerprint(StateDatabase());
    const std::string keyBefore = Fingerprint(KeyFile());

    const Outcome refused = Setup(" --adopt '" + file.string() + "'");
    EXPECT_EQ(refused.exitCode, 2) << refusal.what << "\n" << refused.out;
    EXPECT_NE(refused.err.find(refusal.says), std::string::npos) << refused.err;
    // Exactly one newline means the refusal is reported on one line.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.out, "");
    // symlink_status does not follow the link, so this checks that the name named for adoption
    // still exists itself.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    EXPECT_EQ(Fingerprint(file), fileBefore);
    EXPECT_EQ(Fingerprint(StateDatabase()), stateBefore);
    EXPECT_EQ(Fingerprint(KeyFile()), keyBefore);
    // Without an earlier adoption the state folder must not exist, so the refusal came before
    // setup made anything.
    EXPECT_EQ(Look(State()).exists, refusal.stateHasDatabase) << "the set-up went ahead";
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceAdoptRefusalTest,
                         testing::Values(Refusal{"the state folder holds a database", true,
                                                 Named::Database,
                                                 "the service has a database already"},
                                         Refusal{"the file is not a validation database", false,
                                                 Named::ForeignFile, "is not a database"},
                                         Refusal{"a link to a database", false, Named::SymbolicLink,
                                                 "is a symbolic link"},
                                         Refusal{"a database with a second name", false,
                                                 Named::SecondName, "has 2 names"}));

TEST_F(ServiceSetupTest, IsRefusedToAnyoneButRoot) {
    const passwd* member = getpwnam(kMember);
    // Runs setup as the member account, with its own groups, and expects a refusal because it is
    // not root.
    const std::string command = "setpriv --reuid " + std::to_string(member->pw_uid) + " --regid " +
                                std::to_string(member->pw_gid) + " --init-groups '" +
                                std::getenv("KXV_BIN_DIR") + "/kxv' service setup --config " +
                                Scratch("etc") + " >" + Scratch("member.out") + " 2>" +
                                Scratch("member.err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadAll(m_scratch / "member.err"),
              "kxv: kxv service setup makes a system account: run it as root\n");
    EXPECT_EQ(ReadAll(m_scratch / "member.out"), "");
    // The refused run must not have made the state folder.
    EXPECT_FALSE(std::filesystem::exists(State()));
}

}  // namespace

// kxv service status: how clients reach the service, its state, and whether it answers on its
// bus (exit 0) or not (exit 3). Without a bus it needs no account of its own.
class ServiceStatusTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        std::filesystem::create_directories(m_scratch / "etc");
        // The settings name no account or group, since status without a bus needs none.
        std::ofstream(m_scratch / "etc" / "kxvalidation.conf")
            << "KXV_SERVICE=system\nKXV_STATE_DIR=" << (m_scratch / "state").string() << "\n";
    }
};

TEST_F(ServiceStatusTest, SaysTheServiceDoesNotAnswerWhereNoBusIs) {
    // The address points at a socket that does not exist, so the bus cannot be reached.
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (m_scratch / "none").string());
    const ScopedEnv mode("KXV_SERVICE", "system");
    const Outcome status = Kxv("service status --config " + Scratch("etc"));
    EXPECT_EQ(status.exitCode, 3) << status.err;
    const std::string state = (m_scratch / "state").string();
    // Everything before the "Service: " line is compared exactly, including both (missing) marks.
    EXPECT_EQ(status.out.substr(0, status.out.find("Service: ")),
              "Clients use: system\nState folder: " + state + " (missing)\nDatabase: " + state +
                  "/KXValidationData.mdb (missing)\n");
    // Only the start of this line is fixed here; the text after "(no bus: " is not checked.
    EXPECT_NE(status.out.find("Service: does not answer on the system bus as "
                              "org.kxvalidation.Service1 (no bus: "),
              std::string::npos)
        << status.out;
}

TEST_F(ServiceStatusTest, SaysTheServiceAnswersAndItsDatabaseIsItsOwn) {
    if (geteuid() != 0 || getpwnam(kServiceUser) == nullptr) {
        GTEST_SKIP() << "the service runs as its test account: run as root after scripts/setup";
    }
    // Opens the scratch folder so the service account can reach the session folder inside it.
    std::filesystem::permissions(m_scratch, std::filesystem::perms(0755));
    const std::string session = "KXV_PROGRAM='" + std::string(std::getenv("KXV_BIN_DIR")) +
                                "/kxv' " + Source("scripts/service-session");
    // The destructor stops the session even when the ASSERT below ends the test.
    struct Stop {
        std::string command;
        ~Stop() { std::system(command.c_str()); }
    } stop{session + " stop " + Scratch("session")};
    ASSERT_EQ(
        std::system(
            (session + " start " + Scratch("session") + " >" + Scratch("session.out")).c_str()),
        0)
        << ReadAll(m_scratch / "session" / "service.log");
    const std::string address = "unix:path=" + (m_scratch / "session" / "bus" / "socket").string();
    // The start command must print exactly the two settings a client needs: the bus address and
    // the service mode.
    EXPECT_EQ(ReadAll(m_scratch / "session.out"),
              "DBUS_SYSTEM_BUS_ADDRESS=" + address + "\nKXV_SERVICE=system\n");
    const ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address);
    const Outcome status = Kxv("service status --config " + Scratch("session/etc"));
    EXPECT_EQ(status.exitCode, 0) << status.err << status.out;
    // The state folder must be reported as owned by the service account and closed to others.
    EXPECT_NE(status.out.find("(owner kxvtest-service, mode 0700)\n"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("Service: answers on the system bus as org.kxvalidation.Service1\n"),
              std::string::npos)
        << status.out;
}
