// The operating-system user the instrument service runs a command for (KXV_SERVICE_CALLER):
// the operator of a validation given no --user, and the system user of every audit entry,
// beside the account of --as or --user, listed and verified. Without the setting the trail and
// its listing are as they always were; a database whose trail lacks the column is read as it
// is and gains the column where it is opened for writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using kxv::test::ReadAll;
using kxv::test::ScopedEnv;
using nlohmann::json;

constexpr char kKey[] = "system-user-Secret_1";
constexpr char kCaller[] = "kxvtest-member";
constexpr char kOlgaPassword[] = "olga-secret-1";
constexpr char kKitAdd[] = "add-Secret_1";
constexpr char kKitFinal[] = "final-Secret_2";

class AuditSystemUserTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kKey);
    }

    void ServiceCaller(const std::string& name) {
        m_caller = std::make_unique<ScopedEnv>("KXV_SERVICE_CALLER", name);
    }

    Outcome Run(const std::string& args, const std::string& input = "") const {
        const Outcome o = Kxv(args, input);
        EXPECT_EQ(o.exitCode, 0) << args << ": " << o.out << o.err;
        return o;
    }

    json Entries() const { return json::parse(Run("audit list --json").out); }

    std::string Sql(const std::string& statements) const {
        return Sqlcipher(Scratch("validation.mdb"), kKey, statements);
    }

    // An account olga, then a control number added by her account (--as) and one by the name
    // --user gives.
    void AddControlsAsOlgaAndByName() {
        AddReadyAccount("olga", "Olga Admin", "administrator", kOlgaPassword);
        Run("controls add 4711 --spec RevE --expires 2030-01-01 --as olga",
            std::string(kOlgaPassword) + "\n");
        Run("controls add 4712 --spec RevE --expires 2030-01-01 --user ivan");
    }

    std::unique_ptr<ScopedEnv> m_caller;
};

const json* EntryOf(const json& entries, const std::string& action, const std::string& object) {
    for (const json& entry : entries) {
        if (entry["action"] == action && entry["object"] == object) {
            return &entry;
        }
    }
    return nullptr;
}

TEST_F(AuditSystemUserTest, TheCallerIsTheOperatorAndTheSystemUserOfEveryEntry) {
    ServiceCaller(kCaller);
    const Outcome validated =
        Run("validate --yes --measurements " + Source("examples/reve-high-pass.json"));
    for (const json& result : json::parse(Run("results --json").out)) {
        EXPECT_EQ(result["operator"], kCaller) << result["procedure"];
    }
    AddControlsAsOlgaAndByName();

    const json entries = Entries();
    ASSERT_GT(entries.size(), 5u);
    for (const json& entry : entries) {
        EXPECT_EQ(entry["system_user"], kCaller) << entry.dump();
    }
    const struct {
        const char* action;
        std::string object;
        const char* user;
        const char* line;  // as audit list prints the entry's first line, after its time
    } cases[] = {
        {"control.add", "4711", "olga", "olga (system user kxvtest-member)  control.add  4711"},
        {"control.add", "4712", "ivan", "ivan (system user kxvtest-member)  control.add  4712"},
        {"database.create", (m_scratch / "validation.mdb").string(), kCaller,
         "kxvtest-member (system user kxvtest-member)  database.create  "},
    };
    const std::string listed = Run("audit list").out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const json* entry = EntryOf(entries, c.action, c.object);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((*entry)["user"], c.user);
        EXPECT_NE(listed.find(std::to_string((*entry)["seq"].get<int>()) + "  " +
                              (*entry)["time"].get<std::string>() + "  " + c.line),
                  std::string::npos)
            << listed;
    }
    const json* run = EntryOf(entries, "run.store",
                              validated.out.substr(validated.out.find("Run key: ") + 9, 20));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ((*run)["user"], kCaller);
    EXPECT_NE(Run("audit verify").out.find("chain intact"), std::string::npos);
}

TEST_F(AuditSystemUserTest, WithoutTheSettingEntriesAndTheirListingAreAsBefore) {
    AddControlsAsOlgaAndByName();
    const json entries = Entries();
    for (const json& entry : entries) {
        EXPECT_FALSE(entry.contains("system_user")) << entry.dump();
    }
    const std::string listed = Run("audit list").out;
    EXPECT_EQ(listed.find("system user"), std::string::npos) << listed;
    for (const char* line : {R"(\n\d+  \S+Z  olga  control\.add  4711\n)",
                             R"(\n\d+  \S+Z  ivan  control\.add  4712\n)"}) {
        EXPECT_TRUE(std::regex_search(listed, std::regex(line))) << line << "\n" << listed;
    }
    // No caller: the column stays empty, and entries hash as eight fields.
    EXPECT_EQ(Sql("SELECT count(*) FROM AuditTrail WHERE SystemUser IS NOT NULL;"), "0\n");
    Run("audit verify");
}

TEST_F(AuditSystemUserTest, VerifyCatchesASystemUserChangedRemovedOrAdded) {
    ServiceCaller(kCaller);
    Run("controls add 4711 --spec RevE --expires 2030-01-01 --user ivan");
    m_caller.reset();
    Run("controls add 4712 --spec RevE --expires 2030-01-01 --user ivan");
    const json entries = Entries();
    const int withCaller = EntryOf(entries, "control.add", "4711")->at("seq").get<int>();
    const int without = EntryOf(entries, "control.add", "4712")->at("seq").get<int>();
    ASSERT_FALSE(EntryOf(entries, "control.add", "4712")->contains("system_user"));
    const struct {
        std::string sql;
        int seq;
    } cases[] = {
        {"UPDATE AuditTrail SET SystemUser = 'kxvtest-outsider' WHERE Seq = ", withCaller},
        {"UPDATE AuditTrail SET SystemUser = NULL WHERE Seq = ", withCaller},
        {"UPDATE AuditTrail SET SystemUser = 'kxvtest-member' WHERE Seq = ", without},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::filesystem::copy_file(m_scratch / "validation.mdb", m_scratch / "original.mdb",
                                   std::filesystem::copy_options::overwrite_existing);
        Sql(c.sql + std::to_string(c.seq) + ";");
        const Outcome o = Kxv("audit verify");
        EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
        EXPECT_NE(o.out.find("entry " + std::to_string(c.seq) + " (control.add"), std::string::npos)
            << o.out;
        std::filesystem::copy_file(m_scratch / "original.mdb", m_scratch / "validation.mdb",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    Run("audit verify");
}

// Each way a trail is written: a changing command on the validation database (through the
// opening that upgrades its tables), a backup (which opens the file itself) and a change of
// a control kit database. Before the change, reading commands list and verify the trail as
// it is and write nothing.
TEST_F(AuditSystemUserTest, ATrailWithoutTheColumnIsReadAsItIsAndGainsItWhenWritten) {
    const std::string kitInit =
        std::string(kKitAdd) + "\n" + kKitAdd + "\n" + kKitFinal + "\n" + kKitFinal + "\n";
    const struct {
        std::string file;
        std::string key;
        std::string option;  // which trail: --db or --kit-db
        std::string make;    // the command that makes the file, and its input
        std::string makeInput;
        std::string change;  // the change made for the caller, and its input
        std::string changeInput;
        std::vector<std::string> actions;  // the entries the change adds, oldest first
    } cases[] = {
        {"validation.mdb",
         kKey,
         "--db",
         "controls add 4711 --spec RevE --expires 2030-01-01 --user ivan",
         "",
         "controls add 4712 --spec RevE --expires 2030-01-01 --user ivan",
         "",
         {"database.upgrade", "control.add"}},
        {"backedup.mdb",
         kKey,
         "--db",
         "controls add 4711 --spec RevE --expires 2030-01-01 --user ivan",
         "",
         "db backup " + Scratch("copy.mdb"),
         "",
         {"database.backup"}},
        {"kit.mdb",
         "VendraFiles",
         "--kit-db",
         "kit init",
         kitInit,
         "kit add --number K-1 --spec RevE --expires 2031-06-30 --author Ann",
         std::string(kKitAdd) + "\n",
         {"kit.add"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        m_caller.reset();
        const std::string option = " " + c.option + " " + Scratch(c.file);
        Run(c.make + option, c.makeInput);
        const auto hasColumn = [&](const std::string& file) {
            return Sqlcipher(Scratch(file), c.key, "PRAGMA table_info(AuditTrail);")
                       .find("|SystemUser|") != std::string::npos;
        };
        // The table as it was before the column (the sqlcipher tool drops no column itself).
        Sqlcipher(Scratch(c.file), c.key,
                  "CREATE TABLE Older(Seq INTEGER PRIMARY KEY, Date_Time TEXT NOT NULL, "
                  "UserName TEXT NOT NULL, Action TEXT NOT NULL, Object TEXT NOT NULL, OldValue "
                  "TEXT, NewValue TEXT, Reason TEXT, Hash TEXT NOT NULL);\n"
                  "INSERT INTO Older SELECT Seq, Date_Time, UserName, Action, Object, OldValue, "
                  "NewValue, Reason, Hash FROM AuditTrail;\n"
                  "DROP TABLE AuditTrail;\nALTER TABLE Older RENAME TO AuditTrail;");
        ASSERT_FALSE(hasColumn(c.file));
        const std::string before = ReadAll(m_scratch / c.file);

        ServiceCaller(kCaller);
        const json old = json::parse(Run("audit list --json" + option).out);
        ASSERT_FALSE(old.empty());
        for (const json& entry : old) {
            EXPECT_FALSE(entry.contains("system_user")) << entry.dump();
        }
        EXPECT_NE(Run("audit verify" + option).out.find("chain intact"), std::string::npos);
        EXPECT_EQ(ReadAll(m_scratch / c.file), before);
        EXPECT_FALSE(hasColumn(c.file));

        // The change adds the column; the entries before it keep their fields and hashes.
        Run(c.change + option, c.changeInput);
        EXPECT_TRUE(hasColumn(c.file));
        const json now = json::parse(Run("audit list --json" + option).out);
        ASSERT_EQ(now.size(), old.size() + c.actions.size()) << now.dump(1);
        for (size_t i = 0; i < now.size(); ++i) {
            if (i < old.size()) {
                EXPECT_EQ(now[i], old[i]);
            } else {
                EXPECT_EQ(now[i]["action"], c.actions[i - old.size()]);
                EXPECT_EQ(now[i]["system_user"], kCaller) << now[i].dump();
            }
        }
        EXPECT_NE(Run("audit verify" + option).out.find("chain intact"), std::string::npos);
    }
    // The backup's copy holds the backup's entry as the database does.
    EXPECT_NE(Run("audit verify --db " + Scratch("copy.mdb")).out.find("chain intact"),
              std::string::npos);
    EXPECT_EQ(
        json::parse(Run("audit list --json --db " + Scratch("copy.mdb")).out).back()["system_user"],
        kCaller);
}

}  // namespace
