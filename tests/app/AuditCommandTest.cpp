// The audit trail through the kxv program on real databases: the entries every changing
// command leaves (and a refused one does not), audit list and verify, tampering with the
// sqlcipher tool, and databases made before the audit trail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stores/AuditTrail.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// The database password for every kxv command here (through KXV_DB_PASSWORD), and also the key the
// sqlcipher tool needs to open the same encrypted file in the tampering test.
constexpr char kPassword[] = "audit-Secret_1";

// Runs the kxv program against a database in the test's scratch directory; SetUp gives each
// command its password and report directory through the environment, so individual commands pass
// neither.
class AuditCommandTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The final 1 overwrites any value already set, so a password left by the shell or by an
        // earlier rekey does not carry over.
        setenv("KXV_DB_PASSWORD", kPassword, 1);
        // Report files are written under the scratch directory, so each test's output stays with
        // that test.
        setenv("KXV_REPORT_DIR", (m_scratch / "reports").c_str(), 1);
        // Cleared so that no viewer setting from the caller's environment affects the report
        // commands.
        unsetenv("KXV_SPREADSHEET_VIEWER");
    }
    void TearDown() override {
        // Removed here so that the next fixture does not inherit this password, including the new
        // one the rekey step sets.
        unsetenv("KXV_DB_PASSWORD");
        unsetenv("KXV_REPORT_DIR");
        KxvProgramTest::TearDown();
    }

    // Starts with a space so it can be appended directly to any command string.
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }

    // Runs "audit list --json" with optional filters, each of which must start with a space. On a
    // nonzero exit it records the failure and returns an empty array instead of parsing non-JSON
    // output, so the caller's size checks fail instead of throwing.
    json Entries(const std::string& options = "") const {
        const Outcome o = Kxv("audit list --json" + Db() + options);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return o.exitCode == 0 ? json::parse(o.out) : json::array();
    }
};

// One audit entry as a test expects it to be listed.
struct Expected {
    std::string action;
    std::string object;  // empty: not checked
    json oldValue;       // checked when not discarded
    json newValue;       // only the keys given are checked
};

// Asserts that entries holds exactly from + expected.size() items and that the items starting at
// index from match expected in order. For example, with from 3, expected[0] is compared with
// entries[3], and that entry must have seq 4.
void ExpectEntries(const json& entries, size_t from, const std::vector<Expected>& expected,
                   const std::string& user, const json& reason) {
    // An ASSERT returns from this function on a mismatch, so the indexing below never goes past
    // the end.
    ASSERT_EQ(entries.size(), from + expected.size()) << entries.dump(1);
    for (size_t i = 0; i < expected.size(); ++i) {
        const json& entry = entries[from + i];
        SCOPED_TRACE(entry.dump());
        // Seq is index + 1, so the listed trail must start at 1 and have no gaps.
        EXPECT_EQ(entry["seq"], from + i + 1);
        EXPECT_EQ(entry["action"], expected[i].action);
        if (!expected[i].object.empty()) {
            EXPECT_EQ(entry["object"], expected[i].object);
        }
        // kAny is a discarded value. It skips this comparison for kit entries whose old value is
        // the whole previous row.
        if (!expected[i].oldValue.is_discarded()) {
            EXPECT_EQ(entry["old"], expected[i].oldValue);
        }
        // A null newValue requires the entry's new value to be null. items() on null yields
        // nothing, so the loop below then checks nothing. json::object() checks nothing and does
        // not require null.
        if (expected[i].newValue.is_null()) {
            EXPECT_TRUE(entry["new"].is_null());
        }
        // Only the keys given are compared, so extra keys in the entry's new value are ignored.
        for (const auto& [key, value] : expected[i].newValue.items()) {
            EXPECT_EQ(entry["new"][key], value) << key;
        }
        EXPECT_EQ(entry["user"], user);
        EXPECT_EQ(entry["reason"], reason);
        // 64 characters is the length of a hex SHA-256 digest. 20 characters fits a UTC timestamp
        // with seconds and a trailing Z.
        EXPECT_EQ(entry["hash"].get<std::string>().size(), 64u);
        EXPECT_EQ(entry["time"].get<std::string>().size(), 20u);
    }
}

// Placed in Expected::oldValue to mean "any old value".
const json kAny = json::value_t::discarded;

TEST_F(AuditCommandTest, EveryChangingCommandLeavesExactlyItsEntries) {
    const Outcome made = Kxv("controls list" + Db());
    // Exit code 2 for a missing database. The next command then creates the database, leaving
    // three entries: the creation, the default control number 9999991 recorded as control.add, and
    // the baseline.
    EXPECT_EQ(made.exitCode, 2);  // reading never makes a database
    ASSERT_EQ(Kxv("controls activate 9999991 --user setup" + Db()).exitCode, 0);
    ExpectEntries(Entries(), 0,
                  {{"database.create", "", json(nullptr), json::object()},
                   {"control.add",
                    "9999991",
                    json(nullptr),
                    {{"specification", "RevE"}, {"active", true}, {"expiration", "2008-10-15"}}},
                   {"audit.baseline", "", json(nullptr), {{"records", 0}}}},
                  "setup", nullptr);

    // Measurements from the source tree, used to produce a stored run and its four results.
    const std::string measurements = Source("examples/reve-high-pass.json");
    // Each command is listed with the entries it must add, in order. A step that changes nothing
    // expects an empty list.
    const struct {
        std::string command;
        std::vector<Expected> entries;
    } cases[] = {
        {"controls add 4711 --spec RevE --expires 2030-01-01",
         {{"control.add",
           "4711",
           json(nullptr),
           {{"control_number", "4711"}, {"active", true}, {"expiration", "2030-01-01"}}}}},
        {"controls deactivate 4711 9999991",
         {{"control.deactivate", "4711", {{"active", true}}, {{"active", false}}},
          {"control.deactivate", "9999991", {{"active", true}}, {{"active", false}}}}},
        {"controls deactivate 4711", {}},  // nothing changes, nothing is recorded
        {"controls activate 4711",
         {{"control.activate", "4711", {{"active", false}}, {{"active", true}}}}},
        {"controls expire 4711 2031-02-03",
         {{"control.expire",
           "4711",
           {{"expiration", "2030-01-01"}},
           {{"expiration", "2031-02-03"}}}}},
        {"controls expire 4711 none",
         {{"control.expire", "4711", {{"expiration", "2031-02-03"}}, {{"expiration", nullptr}}}}},
        {"controls rename 4711 4712",
         {{"control.rename", "4711", {{"control_number", "4711"}}, {{"control_number", "4712"}}}}},
        {"validate --control 4712 --yes --measurements " + measurements,
         {{"run.store", "", json(nullptr), {{"table", "ValidationResults"}}},
          {"result.store", "", json(nullptr), {{"table", "OpticalResults"}}},
          {"result.store", "", json(nullptr), {{"table", "FluidicsResults"}}},
          {"result.store", "", json(nullptr), {{"table", "ReporterResults"}}},
          {"result.store", "", json(nullptr), {{"table", "ClassifyResults"}}}}},
        {"report --run latest --out " + Scratch("run.xlsx"),
         {{"report.create", "", json(nullptr), {{"file", (m_scratch / "run.xlsx").string()}}}}},
        {"db backup " + Scratch("copy.mdb"),
         {{"database.backup",
           (m_scratch / "copy.mdb").string(),
           json(nullptr),
           {{"file", (m_scratch / "copy.mdb").string()}}}}},
    };
    // Refused or failed commands: nothing is recorded.
    const std::string refused[] = {
        "controls add 9999991 --spec RevE --expires 2030-01-01",
        "controls add 4800 --spec NoSuch --expires 2030-01-01",
        "controls activate 4712 NOPE",
        "controls rename NOPE 4713",
        "controls rename 4712 9999991",
        "controls expire 4712 2031-13-01",
        "controls expire NOPE none",
        "controls add 4801 --spec RevE --expires 2030-01-01 --user \"$(printf 'a\\001')\"",
        "report --run 2001-01-01T00:00:00Z",
        "db backup " + Scratch("validation.mdb"),
    };
    // The cases build on each other: 4711 is added, deactivated, renamed to 4712, validated
    // against, and so on. Each case must add exactly its own entries after those already present.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t before = Entries().size();
        // Single quotes keep the user name and reason as single arguments when the command line is
        // split.
        const Outcome o = Kxv(c.command + " --user 'Ann Operator' --reason 'kit lot 7'" + Db());
        ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
        std::vector<Expected> expected = c.entries;
        // The report's hash is only known once the report is written. It is therefore computed
        // from the file and added to the expected new value. rfind(..., 0) == 0 is a prefix test.
        if (c.command.rfind("report", 0) == 0) {
            expected[0].newValue["sha256"] =
                kxv::audit::Sha256Hex(kxv::test::ReadAll(m_scratch / "run.xlsx"));
        }
        ExpectEntries(Entries(), before, expected, "Ann Operator", "kit lot 7");
        // Every refused command is retried after each case, so each refusal is tried against every
        // intermediate state. The entry count must stay at before + expected.size().
        for (const std::string& command : refused) {
            const Outcome no = Kxv(command + " --reason no" + Db());
            EXPECT_NE(no.exitCode, 0) << command;
            EXPECT_EQ(Entries().size(), before + expected.size()) << command;
        }
    }
    // The run's entries name its key and procedure, and their records still match.
    const json stored = Entries(" --action result.");
    ASSERT_EQ(stored.size(), 4u);
    // The object starts with the 20-character run key, so what follows it is the procedure name.
    EXPECT_EQ(stored[0]["object"].get<std::string>().substr(20), " optics");
    const Outcome verified = Kxv("audit verify" + Db());
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // The expected summary takes its entry count from the current list, so it tracks however many
    // entries the cases produced.
    EXPECT_NE(verified.out.find(std::to_string(Entries().size()) +
                                " entries, chain intact, 7 records match"),
              std::string::npos)
        << verified.out;
    // The copy holds its own backup entry, and verifies.
    const Outcome copy = Kxv("audit verify --db " + Scratch("copy.mdb"));
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_NE(copy.out.find(std::to_string(Entries().size()) + " entries"), std::string::npos);

    // A new key: the entry is in the file under its new key.
    const Outcome rekeyed = Kxv("db rekey --reason rotation" + Db(), "Other-Secret_2\n");
    ASSERT_EQ(rekeyed.exitCode, 0) << rekeyed.err;
    // Later commands must open the file with the new key. That the final entry can be read this
    // way shows it was stored under the new key.
    setenv("KXV_DB_PASSWORD", "Other-Secret_2", 1);
    const json last = Entries().back();
    EXPECT_EQ(last["action"], "database.rekey");
    // The entry records the kind of key, not the secret itself.
    EXPECT_EQ(last["new"]["key"], "password");
    EXPECT_EQ(last["reason"], "rotation");
    EXPECT_EQ(Kxv("db check" + Db()).exitCode, 0);
}

TEST_F(AuditCommandTest, ListFiltersAndVerifyWithoutATrail) {
    ASSERT_EQ(Kxv("controls add 4711 --spec RevE --expires 2030-01-01" + Db()).exitCode, 0);
    // Two control.add entries: the default 9999991 created with the database, and 4711.
    EXPECT_EQ(Entries(" --action control.").size(), 2u);
    EXPECT_EQ(Entries(" --object 4711").size(), 1u);
    // Date bounds far in the future or past exclude every entry.
    EXPECT_EQ(Entries(" --since 2999-01-01").size(), 0u);
    EXPECT_EQ(Entries(" --until 2000-01-01").size(), 0u);
    const Outcome text = Kxv("audit list" + Db());
    // The text listing separates the action and the object with two spaces.
    EXPECT_NE(text.out.find("control.add  4711"), std::string::npos) << text.out;
    // An invalid month is a usage error (exit 2), not an empty result.
    EXPECT_EQ(Kxv("audit list --since 2026-13-01" + Db()).exitCode, 2);
    // A validation database and a kit database together are refused as a usage error.
    EXPECT_EQ(Kxv("audit list --db x --kit-db y").exitCode, 2);
    // Verifying a missing file fails with 2, as reading commands do not create a database.
    EXPECT_EQ(Kxv("audit verify --db " + Scratch("none.mdb")).exitCode, 2);
}

TEST_F(AuditCommandTest, VerifyAndCheckNameEachTampering) {
    const std::string measurements = Source("examples/reve-high-pass.json");
    ASSERT_EQ(Kxv("validate --yes --measurements " + measurements + Db()).exitCode, 0);
    ASSERT_EQ(Kxv("controls expire 9999991 2030-01-01" + Db()).exitCode, 0);
    ASSERT_EQ(Kxv("controls expire 9999991 2031-01-01" + Db()).exitCode, 0);
    // create, default control, baseline, run, four results, two expires
    ASSERT_EQ(Entries().size(), 10u);
    const std::string db = Scratch("validation.mdb");
    // Taken once so that each case tampers with an untouched copy of the same ten-entry database.
    std::filesystem::copy_file(m_scratch / "validation.mdb", m_scratch / "pristine.mdb");
    // The swap goes through -9 because Seq is unique, so moving 9 straight to 10 would clash.
    const struct {
        const char* what;
        std::string sql;
        std::string named;
    } cases[] = {
        {"an entry edited", "UPDATE AuditTrail SET NewValue='{}' WHERE Seq=9;",
         "entry 9 (control.expire 9999991) does not match its hash"},
        {"an entry deleted", "DELETE FROM AuditTrail WHERE Seq=5;", "entry 5 is missing"},
        {"two entries swapped",
         "UPDATE AuditTrail SET Seq=-9 WHERE Seq=9; UPDATE AuditTrail SET Seq=9 WHERE Seq=10; "
         "UPDATE AuditTrail SET Seq=10 WHERE Seq=-9;",
         "entry 9 (control.expire 9999991) does not match its hash"},
        {"a result edited", "UPDATE OpticalResults SET DDMedian=DDMedian+1;",
         "record OpticalResults of run "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first because copy_file without options fails when the target exists.
        std::filesystem::remove(m_scratch / "validation.mdb");
        std::filesystem::copy_file(m_scratch / "pristine.mdb", m_scratch / "validation.mdb");
        // A clean verify before each edit ties the failure that follows to that edit alone.
        ASSERT_EQ(Kxv("audit verify" + Db()).exitCode, 0);
        Sqlcipher(db, kPassword, c.sql);
        const Outcome verify = Kxv("audit verify" + Db());
        // Exit 3 marks a broken trail. Verify reports on standard error, and db check reports on
        // standard output with an "audit trail: " prefix.
        EXPECT_EQ(verify.exitCode, 3) << verify.out;
        EXPECT_NE(verify.err.find(c.named), std::string::npos) << verify.err;
        const Outcome check = Kxv("db check" + Db());
        EXPECT_EQ(check.exitCode, 3) << check.out;
        EXPECT_NE(check.out.find("audit trail: " + c.named), std::string::npos) << check.out;
    }
    // After the loop the file still holds the last case, the edited result.
    EXPECT_NE(Kxv("audit verify" + Db()).err.find("was changed since it was stored"),
              std::string::npos);
}

TEST_F(AuditCommandTest, ADatabaseMadeBeforeTheTrailStartsItAtTheFirstWrite) {
    const std::string measurements = Source("examples/reve-high-pass.json");
    ASSERT_EQ(Kxv("validate --yes --measurements " + measurements + Db()).exitCode, 0);
    // Dropping the table recreates a database made before the audit trail existed.
    Sqlcipher(Scratch("validation.mdb"), kPassword, "DROP TABLE AuditTrail;");
    // Readers leave it as it is.
    EXPECT_EQ(Kxv("controls list" + Db()).exitCode, 0);
    EXPECT_TRUE(Entries().empty());
    const Outcome none = Kxv("audit verify" + Db());
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.out.find("0 entries"), std::string::npos);

    // The first write starts the trail and records the existing records before the change.
    ASSERT_EQ(Kxv("controls expire 9999991 2030-01-01 --reason first" + Db()).exitCode, 0);
    // The chain starts, each record it guards is recorded as it was found, then the change.
    const json entries = Entries();
    // One upgrade entry, six record baselines, the audit baseline and the expire entry itself.
    ASSERT_EQ(entries.size(), 1 + 6 + 1 + 1u) << entries.dump(1);
    EXPECT_EQ(entries[0]["action"], "database.upgrade");
    EXPECT_GE(entries[0]["new"]["records"], 1 + 1 + 4);  // control, run, results, specs
    EXPECT_EQ(entries[0]["new"]["tables"]["OpticalResults"], 1);
    EXPECT_EQ(entries[0]["new"]["tables"]["ValidationResults"], 1);
    for (size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(entries[i]["action"], "record.baseline");
    }
    EXPECT_EQ(entries[7]["action"], "audit.baseline");
    // The audit baseline counts the six records that were just recorded.
    EXPECT_EQ(entries[7]["new"]["records"], 6);
    EXPECT_EQ(entries[8]["action"], "control.expire");
    EXPECT_EQ(Kxv("audit verify" + Db()).exitCode, 0);
}

TEST_F(AuditCommandTest, KitCommandsLeaveTheirEntriesInTheKitDatabase) {
    const std::string kit = " --kit-db " + Scratch("kit.mdb");
    // Passwords fed on standard input. kit init reads each one twice.
    const std::string add = "add-Secret_1\n", final = "final-Secret_2\n";
    ASSERT_EQ(
        Kxv("kit keygen --private " + Scratch("maker.key") + " --public " + Scratch("maker.pub"))
            .exitCode,
        0);
    // The same as the fixture's Entries, but for the kit database.
    const auto entries = [&] {
        const Outcome o = Kxv("audit list --json" + kit);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return o.exitCode == 0 ? json::parse(o.out) : json::array();
    };
    const std::string who = " --user 'Kit Maker' --reason lot7";
    const struct {
        std::string command;
        std::string input;
        std::vector<Expected> entries;
    } cases[] = {
        {"kit init",
         add + add + final + final,
         {{"kit.create", (m_scratch / "kit.mdb").string(), json(nullptr), json::object()}}},
        {"kit add --number K-1 --spec RevE --expires 2031-06-30 --author Ann",
         add,
         {{"kit.add", "K-1", json(nullptr), {{"status", "draft"}, {"author", "Ann"}}}}},
        {"kit edit K-1 --comments first",
         add,
         {{"kit.edit", "K-1", kAny, {{"comments", "first"}}}}},
        {"kit finalize K-1 --approved-by Cy --signing-key " + Scratch("maker.key"),
         final,
         {{"kit.finalize", "K-1", kAny, {{"status", "final"}, {"signed", true}}}}},
        {"kit delete K-1", final, {{"kit.delete", "K-1", kAny, json(nullptr)}}},
    };
    const std::string refused[] = {
        "kit add --number K-2 --spec RevE --expires 2031-06-30",  // wrong password below
        "kit delete NOPE",
        "kit edit K-1 --comments again",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Before kit init there is no kit database to list, so the count starts at 0.
        const size_t before = c.command == "kit init" ? 0 : entries().size();
        const Outcome o = Kxv(c.command + who + kit, c.input);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        ExpectEntries(entries(), before, c.entries, "Kit Maker", "lot7");
        for (const std::string& command : refused) {
            // Each refused command is given a wrong password and must exit 2 without adding any
            // entry.
            EXPECT_EQ(Kxv(command + kit, "wrong\n").exitCode, 2) << command;
            EXPECT_EQ(entries().size(), before + c.entries.size()) << command;
        }
    }
    const Outcome verified = Kxv("audit verify" + kit);
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // The kit trail holds one entry per case, and no records are counted for it.
    EXPECT_NE(verified.out.find("5 entries, chain intact, 0 records match"), std::string::npos)
        << verified.out;
}

}  // namespace
