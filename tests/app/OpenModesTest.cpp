// How kxv opens the validation database: reading commands never write a file, writing
// commands set up a database only where no file exists, foreign files are left as they are,
// first use is atomic under a race, changes killed half-way leave the old state, and the
// kxv db commands (check, backup, rekey, upgrade).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "StoreFixture.h"
#include "platform/database/KXDatabase.h"
#include "tests/support/KxvProgram.h"

namespace {

namespace fs = std::filesystem;
using kxv::test::Outcome;
using kxv::test::ReadAll;

// The database key every command uses through KXV_DB_PASSWORD. MakeOlderDatabase and the foreign
// encrypted file are encrypted with it too, so kxv opens them with this key.
constexpr char kPassword[] = "open-modes-test-key";

// Every file of a folder with its bytes.
std::map<std::string, std::string> Listing(const fs::path& folder) {
    // Maps each name to its bytes, so comparing two listings also catches a changed file, not only
    // an added or removed one.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = ReadAll(entry.path());
    }
    return files;
}

bool Killed(const Outcome& outcome) {
    // -1 is reported when the child did not exit normally. 137 is how a shell reports a child
    // killed by signal 9.
    return outcome.exitCode == -1 || outcome.exitCode == 128 + 9;
}

class OpenModesTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // TearDown clears this and KXV_TEST_DB_FAULT so neither leaks into the next test.
        setenv("KXV_DB_PASSWORD", kPassword, 1);
        m_files = m_scratch / "files";
        fs::create_directories(m_files);
    }
    void TearDown() override {
        unsetenv("KXV_DB_PASSWORD");
        unsetenv("KXV_TEST_DB_FAULT");
        KxvProgramTest::TearDown();
    }

    // Single quotes keep a path with spaces as one shell argument.
    std::string Db(const fs::path& path) const { return " --db '" + path.string() + "'"; }

    // A validation database with one stored run, made by kxv itself.
    fs::path MakeValidationDatabase(const char* name) const {
        const fs::path path = m_files / name;
        // kxv validate creates the database and stores one run, using the key from
        // KXV_DB_PASSWORD.
        const Outcome made = Kxv("validate --yes --user Kim --measurements " +
                                 Source("examples/reve-high-pass.json") + Db(path));
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }

    // An encrypted validation database of the older layout, as MakeOlder in the stores tests.
    fs::path MakeOlderDatabase(const char* name) const {
        const fs::path path = m_files / name;
        // Built directly through CKXDatabase. WriteOlderLayout fills the file before
        // SetDatabasePassword sets kPassword on it.
        CKXDatabase db;
        db.Open(path.c_str(), "", "", true);
        WriteOlderLayout(db);
        db.SetDatabasePassword(kPassword, "");
        return path;
    }

    // Files that are no validation database: a plain SQLite database with a row of its own,
    // an empty file, and a database encrypted with our key that holds other tables.
    struct ForeignFiles {
        fs::path plain;
        fs::path empty;
        fs::path foreign;
    };
    ForeignFiles MakeForeignFiles() const {
        // plain stays unencrypted and holds a row of its own, and empty has zero bytes. foreign is
        // encrypted with kPassword, so kxv can open it, but it holds only a Notes table. The inner
        // block closes the first database before the last one is made.
        const ForeignFiles files{m_files / "plain.sqlite", m_files / "empty.mdb",
                                 m_files / "foreign.mdb"};
        {
            CKXDatabase db;
            db.Open(files.plain.c_str(), "", "", true);
            db.ExecuteSqlCommand("Create Table Notes(Line string)");
            db.ExecuteSqlCommand("insert into Notes (Line) values ('mine')");
        }
        std::ofstream(files.empty).close();
        CKXDatabase db;
        db.Open(files.foreign.c_str(), "", "", true);
        db.ExecuteSqlCommand("Create Table Notes(Line string)");
        db.SetDatabasePassword(kPassword, "");
        return files;
    }

    fs::path m_files;
};

TEST_F(OpenModesTest, ReadingCommandsLeaveEveryFileAndFolderAsTheyWere) {
    const auto [plain, empty, foreign] = MakeForeignFiles();
    const fs::path readOnly = MakeValidationDatabase("readonly.mdb");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const fs::path older = MakeOlderDatabase("older.mdb");
    const std::string measurements = Source("examples/reve-high-pass.json");
    // As root every file is writable: the read-only case then runs as another user.
    const std::string asOther = geteuid() == 0 ? "--reuid=65534 --regid=65534 --clear-groups" : "";
    if (!asOther.empty()) {
        ASSERT_EQ(chmod(m_scratch.c_str(), 0755), 0);
    }

    // Takes the key of the single stored run from the JSON listing, so "show --run" names a run
    // that exists.
    const std::string key = nlohmann::json::parse(Kxv("results --json" + Db(readOnly)).out)
                                .at(0)
                                .at("key")
                                .get<std::string>();
    const std::string readers[] = {"results",    "results --json", "show --run " + key,
                                   "specs list", "controls list",  "judge " + measurements};
    // Every reader must give the same exit code and message for a given file: 2 for the missing
    // path, 1 for every other file.
    struct Case {
        fs::path file;
        int exitCode;
        const char* says;
    } cases[] = {
        {plain, 1, "not a validation database"},
        {empty, 1, "empty"},
        {foreign, 1, "not a validation database"},
        {m_files / "missing.mdb", 2, "no validation database at"},
        {older, 1, "kxv db upgrade"},
    };
    const auto before = Listing(m_files);
    for (const Case& c : cases) {
        for (const std::string& reader : readers) {
            SCOPED_TRACE(reader + " on " + c.file.filename().string());
            const Outcome o = Kxv(reader + Db(c.file));
            EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
            EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
            // Listing compares bytes, so a read that touched a header or left a -wal or -journal
            // file behind would fail here.
            EXPECT_EQ(Listing(m_files), before);
        }
    }
    // The read-only database reads any number of times, also without write access.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& reader :
             {std::string("results"), "show --run " + key, std::string("controls list")}) {
            SCOPED_TRACE(reader + " on the read-only file, round " + std::to_string(round));
            Outcome o;
            if (asOther.empty()) {
                o = Kxv(reader + Db(readOnly));
            } else {
                // stdout is discarded and stderr goes to a file, since this path does not capture
                // output the way Kxv does.
                const std::string line = "setpriv " + asOther + " '" +
                                         std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' " +
                                         reader + Db(readOnly) + " >/dev/null 2>" + Scratch("err");
                const int status = std::system(line.c_str());
                o = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ReadAll(m_scratch / "err")};
            }
            EXPECT_EQ(o.exitCode, 0) << o.err;
            EXPECT_EQ(Listing(m_files), before);
        }
    }
}

TEST_F(OpenModesTest, WritingCommandsRefuseForeignFilesUntouched) {
    const auto [plain, empty, foreign] = MakeForeignFiles();
    const auto before = Listing(m_files);
    // Each writer gets "new password" on standard input, which only db rekey reads. Each writer
    // must exit 1 on each foreign file and leave every byte of the folder as it was.
    for (const fs::path& file : {plain, empty, foreign}) {
        for (const char* writer : {"controls activate 9999991", "db upgrade", "db rekey",
                                   "report --run latest", "db backup copy.mdb"}) {
            SCOPED_TRACE(std::string(writer) + " on " + file.filename().string());
            const Outcome o = Kxv(writer + Db(file), "new password\n");
            EXPECT_EQ(o.exitCode, 1) << o.err;
            EXPECT_EQ(Listing(m_files), before);
        }
    }
}

TEST_F(OpenModesTest, FirstUseRacedByThreeProcessesGivesOneDatabase) {
    // The folder "new" does not exist yet, so each process races to create both the folder and the
    // database.
    const fs::path path = m_files / "new" / "KXValidationData.mdb";
    std::string line;
    for (int i = 0; i < 3; ++i) {
        // Three subshells run kxv in the background, and each appends its exit code to codes. wait
        // blocks until all three finish. Because all three codes must be 0, the order they are
        // written in does not matter.
        line += "('" + std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' controls activate 9999991" +
                Db(path) + " >/dev/null 2>>" + Scratch("err") + "; echo $? >>" + Scratch("codes") +
                ") & ";
    }
    line += "wait";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(ReadAll(m_scratch / "codes"), "0\n0\n0\n") << ReadAll(m_scratch / "err");
    // Exactly one entry means the database alone, with no temporary file or journal left.
    EXPECT_EQ(Listing(path.parent_path()).size(), 1u);  // no temporary file left
    const Outcome list = Kxv("controls list" + Db(path));
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("9999991"), std::string::npos);
}

TEST_F(OpenModesTest, KilledFirstUseLeavesNoDatabase) {
    const fs::path path = m_files / "KXValidationData.mdb";
    // The fault hook kills kxv at statement 20 of its first use; the database path must not exist
    // afterwards.
    setenv("KXV_TEST_DB_FAULT", "kill:20", 1);
    EXPECT_TRUE(Killed(Kxv("controls activate 9999991" + Db(path))));
    unsetenv("KXV_TEST_DB_FAULT");
    EXPECT_FALSE(fs::exists(path));
    // The next first use clears what the killed one left.
    EXPECT_EQ(Kxv("controls activate 9999991" + Db(path)).exitCode, 0);
    // The second first use removes what the killed one left, so the folder holds only the
    // database.
    EXPECT_EQ(Listing(m_files).size(), 1u);
}

// Kills the command at statement 1, 41, 81 ... until it finishes, then at each of the last ten
// statements; check sees the database after each kill.
void KillAtStatements(const std::function<Outcome()>& run, const std::function<void()>& restore,
                      const std::function<void(long)>& check) {
    // Example: a command of 95 statements is killed at 1, 41 and 81, then finishes at 121, so
    // finished is 121. The second loop then tries 120 down to 111, and only runs that are actually
    // killed are checked and counted.
    long finished = 0;
    int kills = 0;
    for (long k = 1; finished == 0; k += 40) {
        // Each run starts from the same restored files, so every kill point is tested on the same
        // state.
        restore();
        setenv("KXV_TEST_DB_FAULT", ("kill:" + std::to_string(k)).c_str(), 1);
        const Outcome o = run();
        unsetenv("KXV_TEST_DB_FAULT");
        if (!Killed(o)) {
            // A run that was not killed must succeed; its k becomes finished and ends the loop.
            ASSERT_EQ(o.exitCode, 0) << o.err;
            finished = k;
            break;
        }
        ++kills;
        check(k);
    }
    for (long k = finished - 1; k > 0 && k >= finished - 10; --k) {
        restore();
        setenv("KXV_TEST_DB_FAULT", ("kill:" + std::to_string(k)).c_str(), 1);
        const Outcome o = run();
        unsetenv("KXV_TEST_DB_FAULT");
        if (Killed(o)) {
            ++kills;
            check(k);
        }
    }
    // At least one run must have been killed, or no state after a kill was ever checked.
    EXPECT_GT(kills, 0);
}

TEST_F(OpenModesTest, KilledUpgradeAndRenameLeaveTheOldStateOrTheNew) {
    const fs::path original = MakeOlderDatabase("original.mdb");
    const fs::path path = m_files / "KXValidationData.mdb";
    // The -wal, -shm and -journal files go with the database, so nothing a killed run left behind
    // is applied to the fresh copy.
    auto restore = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(path.string() + suffix);
        }
        fs::copy_file(original, path);
    };
    // After a kill the reader either refuses the older layout or reads the whole upgrade.
    KillAtStatements([&] { return Kxv("db upgrade" + Db(path)); }, restore,
                     [&](long k) {
                         SCOPED_TRACE("upgrade killed at statement " + std::to_string(k));
                         const Outcome o = Kxv("controls list --json" + Db(path));
                         if (o.exitCode == 0) {
                             EXPECT_NE(o.out.find("OLD-1"), std::string::npos);
                         } else {
                             EXPECT_NE(o.err.find("kxv db upgrade"), std::string::npos) << o.err;
                         }
                         EXPECT_EQ(Kxv("db upgrade" + Db(path)).exitCode, 0);
                         EXPECT_EQ(Kxv("db check" + Db(path)).exitCode, 0);
                     });

    ASSERT_EQ(Kxv("db upgrade" + Db(path)).exitCode, 0);
    // The upgraded file becomes the starting state for the rename kills.
    fs::copy_file(path, m_files / "upgraded.mdb");
    auto restoreUpgraded = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(path.string() + suffix);
        }
        fs::copy_file(m_files / "upgraded.mdb", path);
    };
    KillAtStatements([&] { return Kxv("controls rename OLD-1 RENAMED" + Db(path)); },
                     restoreUpgraded,
                     [&](long k) {
                         SCOPED_TRACE("rename killed at statement " + std::to_string(k));
                         const Outcome o = Kxv("controls list" + Db(path));
                         ASSERT_EQ(o.exitCode, 0) << o.err;
                         const bool oldThere = o.out.find("OLD-1") != std::string::npos;
                         const bool newThere = o.out.find("RENAMED") != std::string::npos;
                         // Exactly one of the two names may appear, so a killed rename is either
                         // wholly done or not done at all.
                         EXPECT_NE(oldThere, newThere) << o.out;
                         EXPECT_EQ(Kxv("db check" + Db(path)).exitCode, 0);
                     });
}

TEST_F(OpenModesTest, ReaderNamesTheMissingKeyFileAndMakesNoNewKey) {
    // Without the setting, kxv keeps its key in db.key under XDG_CONFIG_HOME; creating the
    // database here creates that file.
    unsetenv("KXV_DB_PASSWORD");
    const fs::path path = MakeValidationDatabase("keyed.mdb");
    const fs::path keyFile = fs::path(std::getenv("XDG_CONFIG_HOME")) / "kxvalidation" / "db.key";
    ASSERT_TRUE(fs::exists(keyFile));
    const std::string key = ReadAll(keyFile);
    fs::remove(keyFile);
    // A reader, a writer and db check must each exit 1, name the key file's path and the
    // KXV_DB_PASSWORD setting, and never create a new key file.
    for (const char* command : {"controls list", "controls activate 9999991", "db check"}) {
        const Outcome o = Kxv(command + Db(path));
        EXPECT_EQ(o.exitCode, 1) << command;
        EXPECT_NE(o.err.find(keyFile.string()), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("KXV_DB_PASSWORD"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(keyFile));
    }
    std::ofstream(keyFile) << key;
    // Writing the saved key back with mode 0600 makes the database readable again, showing that
    // the failed commands did not change its key.
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Kxv("controls list" + Db(path)).exitCode, 0);
}

TEST_F(OpenModesTest, CheckFindsBrokenReferences) {
    const fs::path path = MakeValidationDatabase("checked.mdb");
    const Outcome sound = Kxv("db check" + Db(path));
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_NE(sound.out.find("ok"), std::string::npos);
    // Inserts a kit row whose specification does not exist, with foreign key checks off so SQLite
    // accepts it. db check must then exit 3 and name the table.
    Sqlcipher("'" + path.string() + "'", kPassword,
              "PRAGMA foreign_keys=OFF;\ninsert into NewControlKitTbl (ControlNumber, "
              "Specification, State) values ('LOST', 'No such specification', 1);");
    const Outcome broken = Kxv("db check" + Db(path));
    EXPECT_EQ(broken.exitCode, 3) << broken.err;
    EXPECT_NE(broken.out.find("NewControlKitTbl"), std::string::npos) << broken.out;
}

TEST_F(OpenModesTest, BackupIsAWholeEncryptedCopyAndNeverReplacesAFile) {
    const fs::path path = MakeValidationDatabase("source.mdb");
    const fs::path copy = m_scratch / "backup.mdb";
    const Outcome made = Kxv("db backup '" + copy.string() + "'" + Db(path));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(Kxv("results --json" + Db(copy)).out, Kxv("results --json" + Db(path)).out);
    // "SQLite format 3" begins every unencrypted SQLite file. Its absence, together with the wrong
    // key failing to open the copy, shows the backup is encrypted.
    EXPECT_EQ(ReadAll(copy).find("SQLite format 3"), std::string::npos);  // encrypted
    {
        CKXDatabase wrongKey;
        EXPECT_THROW(wrongKey.OpenForReading(copy.c_str(), "another key"), _com_error);
    }
    const std::string first = ReadAll(copy);

    // Made while another process stores runs, the copy is one whole state of the database.
    const fs::path during = m_scratch / "during.mdb";
    const std::string kxv = "'" + std::string(std::getenv("KXV_BIN_DIR")) + "/kxv'";
    std::string writer = "(";
    for (int i = 0; i < 4; ++i) {
        writer += kxv + " validate --yes --user Kim --measurements " +
                  Source("examples/reve-high-pass.json") + Db(path) + " >/dev/null 2>&1; ";
    }
    // Four validate runs write in the background. The backup starts 0.3 s later while they are
    // still writing. The shell waits for the writers, then exits with the backup's status.
    const std::string line = writer + ") & sleep 0.3; " + kxv + " db backup '" + during.string() +
                             "'" + Db(path) + " >/dev/null 2>" + Scratch("err") +
                             "; s=$?; wait; exit $s";
    ASSERT_EQ(std::system(line.c_str()), 0) << ReadAll(m_scratch / "err");
    EXPECT_EQ(Kxv("db check" + Db(during)).exitCode, 0);
    EXPECT_EQ(Kxv("results" + Db(during)).exitCode, 0);
    EXPECT_EQ(Kxv("results --json" + Db(path)).exitCode, 0);

    // A backup onto an existing file exits 2, leaves its bytes unchanged and leaves no temporary
    // .new- file.
    const Outcome again = Kxv("db backup '" + copy.string() + "'" + Db(path));
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_EQ(ReadAll(copy), first);
    EXPECT_EQ(Listing(m_scratch).count("backup.mdb.new-"), 0u);
}

TEST_F(OpenModesTest, BackupClearsTheFilesOfAKilledBackup) {
    const fs::path path = MakeValidationDatabase("source.mdb");
    // What a backup killed while copying leaves: its temporary copy and journal, named after
    // a process that no longer runs.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const fs::path copies = m_scratch / "copies";
    fs::create_directories(copies);
    const std::string stale = (copies / "backup.mdb.new-").string() + std::to_string(gone);
    std::ofstream(stale) << "partial";
    std::ofstream(stale + "-journal") << "partial";

    const fs::path copy = copies / "backup.mdb";
    ASSERT_EQ(Kxv("db backup '" + copy.string() + "'" + Db(path)).exitCode, 0);
    // The backup removed both stale files, so only backup.mdb remains.
    EXPECT_EQ(Listing(copies).size(), 1u);
    EXPECT_EQ(Kxv("db check" + Db(copy)).exitCode, 0);
}

TEST_F(OpenModesTest, RekeyTakesAPasswordFromStandardInputOrANewKeyFile) {
    const fs::path path = MakeValidationDatabase("rekeyed.mdb");
    const std::string runs = Kxv("results --json" + Db(path)).out;
    // The new password is read as one line from standard input.
    const Outcome rekeyed = Kxv("db rekey" + Db(path), "a new password\n");
    ASSERT_EQ(rekeyed.exitCode, 0) << rekeyed.err;
    // KXV_DB_PASSWORD still holds the old key here, so opening fails with exit 1.
    EXPECT_EQ(Kxv("results" + Db(path)).exitCode, 1);  // the old password no longer fits
    setenv("KXV_DB_PASSWORD", "a new password", 1);
    EXPECT_EQ(Kxv("results --json" + Db(path)).out, runs);

    // A new random key in the key file; the setting must go for the file to be used.
    const Outcome keyed = Kxv("db rekey --new-key-file" + Db(path));
    ASSERT_EQ(keyed.exitCode, 0) << keyed.err;
    unsetenv("KXV_DB_PASSWORD");
    const fs::path keyFile = fs::path(std::getenv("XDG_CONFIG_HOME")) / "kxvalidation" / "db.key";
    // Only the owner's read and write bits may be set on the key file.
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Kxv("results --json" + Db(path)).out, runs);
    EXPECT_FALSE(fs::exists(keyFile.string() + ".new"));

    // A rekey with an empty line as the password is refused with exit 2.
    EXPECT_EQ(Kxv("db rekey" + Db(path), "\n").exitCode, 2);  // an empty password
}

// A rekey killed after the database took the new key and before the key file was replaced
// leaves the new key only in db.key.new. The next command finishes the change; a rekey in
// that state never throws the pending key away.
TEST_F(OpenModesTest, AKeyChangeCutShortBeforeTheKeyFileIsReplacedIsFinishedNextTime) {
    unsetenv("KXV_DB_PASSWORD");
    const fs::path keyFile = fs::path(std::getenv("XDG_CONFIG_HOME")) / "kxvalidation" / "db.key";
    const fs::path pending = keyFile.string() + ".new";
    const auto readKey = [](const fs::path& file) {
        std::string key;
        std::getline(std::ifstream(file), key);
        return key;
    };
    // Puts the new key in db.key.new and the old key back in db.key, so the database already has
    // the new key while db.key still holds the old one.
    const auto cutShort = [&](const std::string& oldKey) {
        fs::rename(keyFile, pending);
        std::ofstream(keyFile) << oldKey << "\n";
        fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
    };
    // One reading command and one rekey. Each must finish the pending change, leave no db.key.new
    // behind and keep every run readable afterwards.
    for (const char* next : {"results --json", "db rekey --new-key-file"}) {
        SCOPED_TRACE(next);
        // Removing the key file makes MakeValidationDatabase create a fresh key for each round.
        fs::remove(keyFile);
        const fs::path path = MakeValidationDatabase(
            (std::string("cut-") + (next[0] == 'r' ? "results" : "rekey") + ".mdb").c_str());
        const std::string runs = Kxv("results --json" + Db(path)).out;
        const std::string oldKey = readKey(keyFile);
        ASSERT_EQ(Kxv("db rekey --new-key-file" + Db(path)).exitCode, 0);
        const std::string newKey = readKey(keyFile);
        cutShort(oldKey);

        const Outcome finished = Kxv(next + Db(path));
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        EXPECT_FALSE(fs::exists(pending));
        // Only after the read must db.key hold exactly the pending key. A rekey writes yet another
        // key, so for that round only readability is checked.
        if (next[0] == 'r') {
            EXPECT_EQ(finished.out, runs);
            EXPECT_EQ(readKey(keyFile), newKey);
        }
        EXPECT_EQ(Kxv("results --json" + Db(path)).out, runs);
    }
}

}  // namespace
