// What kxv does with a database file that is not as a clean close leaves it: a write-ahead log
// left by a writer that died, damaged pages, the leftovers of a killed rekey, a dangling link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/database/KXDatabase.h"
#include "tests/support/KxvProgram.h"

namespace {

namespace fs = std::filesystem;
using kxv::test::Outcome;
using kxv::test::ReadAll;

constexpr char kPassword[] = "database-faults-test-key";

bool Killed(const Outcome& outcome) {
    return outcome.exitCode == -1 || outcome.exitCode == 128 + 9;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

class DatabaseFaultsTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        setenv("KXV_DB_PASSWORD", kPassword, 1);
    }
    void TearDown() override {
        unsetenv("KXV_DB_PASSWORD");
        unsetenv("KXV_TEST_DB_FAULT");
        KxvProgramTest::TearDown();
    }

    static std::string Db(const fs::path& path) { return " --db '" + path.string() + "'"; }
    static std::string Validate() {
        return "validate --yes --user Kim --measurements " + Source("examples/reve-high-pass.json");
    }

    // Stores a run; returns its key.
    std::string StoreRun(const fs::path& path) const {
        const Outcome made = Kxv(Validate() + Db(path));
        EXPECT_EQ(made.exitCode, 0) << made.err;
        const size_t at = made.out.find("Run key: ");
        return at == std::string::npos ? ""
                                       : made.out.substr(at + 9, made.out.find('\n', at) - at - 9);
    }

    // A database whose second run is only in its write-ahead log, as a writer killed after its
    // commit leaves it: a process holds the file open while kxv stores the run, so kxv cannot
    // fold the log in when it ends, and then dies. Returns the run's key.
    std::string MakeLeftoverLog(const fs::path& path) const {
        StoreRun(path);
        const std::string line = "'" + std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' " +
                                 Validate() + Db(path) + " >" + Scratch("logged");
        const pid_t holder = fork();
        if (holder == 0) {
            CKXDatabase database;
            database.Open(path.c_str(), "", kPassword, false);
            database.IsTableExists("AuditTrail");
            _exit(std::system(line.c_str()) == 0 ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(holder, &status, 0), holder);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GT(fs::file_size(path.string() + "-wal"), 0u);
        const std::string out = ReadAll(m_scratch / "logged");
        const size_t at = out.find("Run key: ");
        return at == std::string::npos ? "" : out.substr(at + 9, out.find('\n', at) - at - 9);
    }

    // Runs kxv as a user who may not write the file (as root: another user).
    Outcome KxvWithoutWriteAccess(const std::string& args) const {
        if (geteuid() != 0) {
            return Kxv(args);
        }
        const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                 std::string(std::getenv("KXV_BIN_DIR")) + "/kxv' " + args + " >" +
                                 Scratch("other-out") + " 2>" + Scratch("other-err");
        const int status = std::system(line.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(m_scratch / "other-out"),
                ReadAll(m_scratch / "other-err")};
    }

    // The first page of table, counted from 1.
    long RootPage(const fs::path& path, const char* table) const {
        return std::atol(Sqlcipher("'" + path.string() + "'", kPassword,
                                   "select rootpage from sqlite_master where name = '" +
                                       std::string(table) + "';")
                             .c_str());
    }
};

// A leftover log is read without being folded in, or, where it cannot be applied, named; a
// damaged page is the answer of a check (exit 3) and stops a writer with the engine's word.
TEST_F(DatabaseFaultsTest, LogsAndDamage) {
    enum Kind { LogWritable, LogReadOnly, FlippedPage, TruncatedPage };
    struct Case {
        Kind kind;
        std::string command;
        int exitCode;
        std::string says;  // {key}: the run in the log; {log}: the log file
        bool unchanged;    // the database file and its log stay byte for byte
    } cases[] = {
        {LogWritable, "results --json", 0, "{key}", true},
        {LogWritable, "show --run {key}", 0, "Optics", true},
        {LogWritable, "db check", 0, "ok", true},
        {LogWritable, "audit verify", 0, "chain intact", true},
        {LogReadOnly, "results", 1, "{log}", true},
        {LogReadOnly, "audit verify", 1, "{log}", true},
        {LogReadOnly, "db check", 1, "{log}", true},
        {FlippedPage, "db check", 3, "damaged", true},
        {FlippedPage, "audit verify", 3, "damaged", true},
        {FlippedPage, Validate(), 1, "malformed", false},
        {TruncatedPage, "db check", 3, "damaged", true},
        {TruncatedPage, "audit verify", 3, "damaged", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const fs::path folder = m_scratch / ("case-" + std::to_string(index++));
        fs::create_directories(folder);
        const fs::path path = folder / "KXValidationData.mdb";
        const std::string log = path.string() + "-wal";
        std::string key;
        if (c.kind == LogWritable || c.kind == LogReadOnly) {
            key = MakeLeftoverLog(path);
            ASSERT_FALSE(key.empty());
        } else {
            StoreRun(path);
            const long page = RootPage(path, "AuditTrail");
            ASSERT_GT(page, 0);
            const auto size = fs::file_size(path);
            const long pageSize = 1024;
            if (c.kind == FlippedPage) {
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekg((page - 1) * pageSize + 100);
                const char byte = static_cast<char>(file.get() ^ 0x5a);
                file.seekp((page - 1) * pageSize + 100);
                file.put(byte);
            } else {
                fs::resize_file(path, size - pageSize);
            }
        }
        std::string command = c.command;
        std::string says = c.says;
        for (std::string* text : {&command, &says}) {
            Replace(*text, "{key}", key);
            Replace(*text, "{log}", log);
        }
        SCOPED_TRACE(command + " (case " + std::to_string(index - 1) + ")");
        const std::string before = ReadAll(path);
        const std::string logBefore = fs::exists(log) ? ReadAll(log) : "";
        Outcome o;
        if (c.kind == LogReadOnly) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read |
                                                  fs::perms::others_read);
            }
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
            if (geteuid() == 0) {
                fs::permissions(m_scratch, fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
            }
            o = KxvWithoutWriteAccess(command + Db(path));
        } else {
            o = Kxv(command + Db(path));
        }
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(says), std::string::npos) << o.out << o.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        if (c.unchanged) {
            EXPECT_TRUE(ReadAll(path) == before) << "the database file changed";
            EXPECT_TRUE((fs::exists(log) ? ReadAll(log) : "") == logBefore) << "the log changed";
        }
        fs::permissions(folder, fs::perms::owner_all);
    }
}

// What a killed rekey leaves goes with the next command that opens the database, and while it
// is there only the owner can read it; a link to nothing is no database, as a missing file.
TEST_F(DatabaseFaultsTest, Leftovers) {
    const fs::path folder = m_scratch / "files";
    fs::create_directories(folder);
    const fs::path path = folder / "KXValidationData.mdb";
    StoreRun(path);
    const std::set<std::string> own = {path.filename().string(), path.filename().string() + "-wal",
                                       path.filename().string() + "-shm"};
    const auto leftovers = [&] {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (own.count(entry.path().filename().string()) == 0) {
                found.insert(entry.path());
            }
        }
        return found;
    };
    const fs::path link = m_scratch / "link.mdb";
    fs::create_symlink(m_scratch / "nothing.mdb", link);

    struct Case {
        std::string command;
        const fs::path* db;
        bool afterKilledRekey;
        int exitCode;
        const char* says;
    } cases[] = {
        {"results", &path, true, 0, "optics"},
        {"controls list", &path, true, 0, "9999991"},
        {"results", &link, false, 2, "no validation database"},
        {"db check", &link, false, 2, "no validation database"},
        {"audit verify", &link, false, 2, "no validation database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " on " + c.db->filename().string());
        if (c.afterKilledRekey) {
            // Killed at statements 1, 4, 7 ... until one kill leaves a copy behind.
            bool left = false;
            for (long k = 1; !left; k += 3) {
                setenv("KXV_TEST_DB_FAULT", ("kill:" + std::to_string(k)).c_str(), 1);
                const Outcome o = Kxv("db rekey" + Db(path), "a new password\n");
                unsetenv("KXV_TEST_DB_FAULT");
                ASSERT_TRUE(Killed(o)) << "the rekey ended without leaving a copy";
                for (const fs::path& file : leftovers()) {
                    left = true;
                    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                              fs::perms::owner_read | fs::perms::owner_write)
                        << file;
                }
                if (!left && Kxv("results" + Db(path)).exitCode != 0) {
                    setenv("KXV_DB_PASSWORD", "a new password", 1);
                    FAIL() << "the rekey was killed after its end";
                }
            }
        }
        const Outcome o = Kxv(c.command + Db(*c.db));
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
        EXPECT_TRUE(leftovers().empty());
    }
}

}  // namespace

// A reader open while another process commits and ends, closing last, leaves those commits in
// the log for the next writer instead of folding them into the file.
TEST_F(DatabaseFaultsTest, AReaderClosingLastLeavesTheLogOfAWriterThatEnded) {
    const fs::path path = m_scratch / "KXValidationData.mdb";
    StoreRun(path);
    // Read first: closing a descriptor of the file here would drop the reader's locks.
    const std::string before = ReadAll(path);
    CKXDatabase reader;
    reader.OpenForReading(path.c_str(), kPassword);
    ASSERT_TRUE(reader.IsTableExists("AuditTrail"));
    StoreRun(path);
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    const std::string log = ReadAll(path.string() + "-wal");
    reader.Close();
    EXPECT_TRUE(ReadAll(path) == before) << "the reader folded the log into the file";
    ASSERT_TRUE(fs::exists(path.string() + "-wal"));
    EXPECT_TRUE(ReadAll(path.string() + "-wal") == log);
    const Outcome o = Kxv("results --json" + Db(path));
    EXPECT_EQ(o.exitCode, 0) << o.err;
}
