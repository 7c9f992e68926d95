// kxv validate end to end on a fresh database, then what kxv results and kxv show say of the
// runs; and kxv watch in a second process receiving the broadcast of each stored result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// Fixture over KxvProgramTest in which every command of a test is pointed at one scratch database,
// validation.mdb, so a later command such as results or show sees the runs an earlier validate
// stored.
class ValidateCommandTest : public kxv::test::KxvProgramTest {
protected:
    // Starts with a space so it can be appended to any command text; Scratch gives the path inside
    // the test's scratch directory.
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }
    // Static and built from Source, so it needs no fixture state; the leading space again lets it
    // follow the previous option directly.
    static std::string Example(const char* name) {
        return " --measurements " + Source(std::string("examples/") + name);
    }
    // The output of results --json is parsed as one JSON array; output that is not JSON makes
    // json::parse throw and so fails the test rather than giving an empty list.
    json Results() const { return json::parse(Kxv("results --json" + Db()).out); }
};

TEST_F(ValidateCommandTest, PassingRunIsStoredAndListedWithTheSameVerdicts) {
    // The default control number has expired: --yes answers the question about it.
    const Outcome o = Kxv("validate --yes --user Kim" + Example("reve-high-pass.json") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err << o.out;
    // The question as worded, after one line naming the kit and its date.
    EXPECT_NE(o.out.find("Control number 9999991: expiration date 2008-10-15\n"
                         "Expiration date for the selected control number is either expired or "
                         "not valid.\n\nDo you still want to continue with validation?\n"),
              std::string::npos)
        << o.out;
    // Each line is searched from the start of the output, so only their presence is checked, not
    // their order.
    for (const char* step :
         {"Optics: running", "Fluidics: running", "Reporter: running", "Classify: running",
          "Validation procedures are completed", "Validation Results", "Validation passed."}) {
        EXPECT_NE(o.out.find(step), std::string::npos) << step << "\n" << o.out;
    }
    // A key is the 20 characters after the 9 of "Run key: ", a UTC time to the second such as
    // "2020-03-04T05:06:07Z"; the assertion stops substr from running past the output.
    const size_t at = o.out.find("Run key: ");
    ASSERT_NE(at, std::string::npos);
    const std::string key = o.out.substr(at + 9, 20);

    const json results = Results();
    // A full run stores one result for each of the four procedures, all under the one key.
    ASSERT_EQ(results.size(), 4u);
    for (const json& result : results) {
        EXPECT_EQ(result["key"], key);
        EXPECT_EQ(result["passed"], true) << result["procedure"];
        EXPECT_EQ(result["result_text"], "Passed");
        EXPECT_EQ(result["operator"], "Kim");
        EXPECT_EQ(result["target"], "High");
    }
    // show --json gives one object for each procedure; only the reporter's verdict is checked
    // here.
    const json shown = json::parse(Kxv("show --json --run " + key + Db()).out);
    EXPECT_EQ(shown["reporter"]["passed"], true);

    // The results are the stored run's, printed as show prints them (without the stored lines).
    const std::string printed = o.out.substr(o.out.find("\nValidation Results\n"));
    // The tables run from the Optics heading up to, but not including, the newline before
    // "Validation passed.", so validate's closing summary is left out.
    const std::string tables =
        printed.substr(printed.find("\nOptics\n"),
                       printed.find("\nValidation passed.") - printed.find("\nOptics\n"));
    // show adds "  Stored: ..." lines that validate does not print; each is removed with its
    // newline before the texts are compared.
    const std::string show = std::regex_replace(Kxv("show --run " + key + Db()).out,
                                                std::regex("  Stored: [^\n]*\n"), "");
    // Everything show prints from its Optics heading to its end must equal validate's tables byte
    // for byte.
    EXPECT_EQ(show.substr(show.find("\nOptics\n")), tables);
    EXPECT_NE(printed.find("  Control Number: 9999991 (High)\n"), std::string::npos) << printed;
}

TEST_F(ValidateCommandTest, FailingRunAndLowBeadRunAreStoredAsTheyEnded) {
    // Exit code 3 is a failed verdict, kept apart from 0 for passed and 2 for input that was
    // refused.
    Outcome o = Kxv("validate --yes" + Example("reve-high-fail.json") + Db());
    ASSERT_EQ(o.exitCode, 3) << o.err;
    // Each procedure failed and is named in run order, with the run key on the very next line.
    EXPECT_NE(o.out.find("Validation failed.\n  Optics: Failed\n  Fluidics: Failed\n"
                         "  Reporter: Failed\n  Classify: Failed\nRun key: "),
              std::string::npos)
        << o.out;

    // Low beads in optics bead 2: the question is answered with Cancel, the run ends.
    const std::string lowBeads = Write("low.json", R"({"optics": {"result": 3, "dd_median": 5600,
        "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800, "cl1_cv": 4.2,
        "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    // 9999991 has still expired at this point, so the expiration question is asked first.
    o = Kxv("validate --no --control 9999991 --measurements " + lowBeads + Db());
    // --no also answers the expiration question: the selection is refused.
    EXPECT_EQ(o.exitCode, 2);
    // The refusal is the whole of stderr, one line, and nothing is stored.
    EXPECT_EQ(o.err, "kxv: no validation was started: the selection was not accepted\n");

    // With the expiry moved to 2099 the expiration question is no longer asked, so the --no below
    // answers only the low-bead question.
    ASSERT_EQ(Kxv("controls expire 9999991 2099-12-31" + Db()).exitCode, 0);
    // A run's key is its start to the second: the next run starts in a later second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    o = Kxv("validate --no --measurements " + lowBeads + Db());
    ASSERT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.out.find("low bead number in Optics Bead 2."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Validation failed.\n  Optics: Aborted - Low beads in Optics 2 well\n"
                         "  Fluidics: not performed\n  Reporter: not performed\n"
                         "  Classify: not performed\n"),
              std::string::npos)
        << o.out;
    // After the abort no later procedure starts and no tables are printed.
    EXPECT_EQ(o.out.find("Fluidics: running"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Validation Results"), std::string::npos) << o.out;

    const json results = Results();
    ASSERT_EQ(results.size(), 5u);           // four of the failing run, optics of the low-bead run
    // Results keep storage order: indices 0 to 3 are the failing run's procedures and index 4 is
    // the low-bead run's optics.
    EXPECT_EQ(results[0]["passed"], false);  // DD median 4700
    EXPECT_EQ(results[2]["passed"], false);  // the blank above its threshold
    EXPECT_EQ(results[4]["result_text"], "Aborted - Low beads in Optics 2 well");
    // An aborted run is stored with pass_state 0, not with the 1 that the verdict test reads as
    // passed.
    EXPECT_EQ(results[4]["pass_state"], 0);
}

TEST_F(ValidateCommandTest, MakesANewDatabaseAndItsFolderOnFirstUse) {
    // Only optics runs, and none of the folders on the database path exist before this call.
    const Outcome o = Kxv("validate --yes --type optics" + Example("reve-high-pass.json") +
                          " --db " + Scratch("new/folder/KXValidationData.mdb"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "new/folder/KXValidationData.mdb"));
    EXPECT_NE(o.out.find("Optics validation completed."), std::string::npos) << o.out;
}

// Both commands below must be refused with exit code 2 before anything is stored.
TEST_F(ValidateCommandTest, RefusedChoicesAreBadInput) {
    Outcome o = Kxv("validate --yes --control NOPE" + Example("reve-high-pass.json") + Db());
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err,
              "kxv: control number NOPE is not an active control number (see kxv controls list)\n");
    // Both answers are given together, and there is no measurements file at all.
    o = Kxv("validate --yes --no" + Db());
    EXPECT_EQ(o.exitCode, 2);
    // Nothing was stored by either.
    EXPECT_TRUE(Results().empty());
}

TEST_F(ValidateCommandTest, WatchInAnotherProcessReceivesEveryStoredResult) {
    // A session bus of this test's own.
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>&1", "r");
    if (daemon == nullptr) {
        GTEST_SKIP() << "dbus-daemon cannot be started";
    }
    char address[512] = {}, pid[32] = {};
    const bool started = fgets(address, sizeof address, daemon) != nullptr &&
                         fgets(pid, sizeof pid, daemon) != nullptr;
    pclose(daemon);
    // A first line that does not start with "unix:" is taken to be an error message, and the test
    // is skipped rather than failed.
    if (!started || std::string(address).find("unix:") != 0) {
        GTEST_SKIP() << "no session bus could be started: " << address;
    }
    std::string busAddress(address);
    // The trailing newline from fgets is removed before the address goes into the environment.
    busAddress.erase(busAddress.find_last_not_of("\n") + 1);
    // Set in this process so that every kxv process started after it, the watcher and validate
    // alike, inherits the test's own bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

    const std::filesystem::path out = m_scratch / "watch.out";
    const std::filesystem::path err = m_scratch / "watch.err";
    // The shell expands $KXV_BIN_DIR, runs the watcher in the background with its streams sent to
    // files, and echo $! prints the watcher's pid; --count 4 matches the four results of one full
    // run.
    const std::string watch = "\"$KXV_BIN_DIR/kxv\" watch --count 4 --timeout 60 >'" +
                              out.string() + "' 2>'" + err.string() + "' & echo $!";
    FILE* started_watch = popen(watch.c_str(), "r");
    char watchPid[32] = {};
    fgets(watchPid, sizeof watchPid, started_watch);
    pclose(started_watch);
    // Polls stderr up to 100 times, 100 ms apart, about 10 s in all; validate must not start
    // before the watcher says it is listening, or its first broadcasts could be missed.
    for (int i = 0; i < 100 && kxv::test::ReadAll(err).find("Listening") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(kxv::test::ReadAll(err).find("Listening"), std::string::npos)
        << kxv::test::ReadAll(err);

    const Outcome o = Kxv("validate --yes" + Example("reve-high-pass.json") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // The watcher ends after the fourth message.
    const pid_t watcher = static_cast<pid_t>(std::atoi(watchPid));
    // kill with signal 0 only tests whether the pid still exists; this waits up to 200 × 50 ms =
    // 10 s for the watcher to end by itself.
    for (int i = 0; i < 200 && kill(watcher, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Sent whether or not the watcher has already ended; the daemon's pid is the second line read
    // from it, and the bus address is then removed from the environment.
    kill(watcher, SIGTERM);
    kill(static_cast<pid_t>(std::atoi(pid)), SIGTERM);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const std::string lines = kxv::test::ReadAll(out);
    size_t codes[4] = {};
    const char* expected[] = {"code 0", "code 2", "code 2", "code 3"};
    size_t from = 0;
    // Each search starts one past the previous match, so the four codes must appear in exactly
    // this order, the two "code 2" lines as separate messages.
    for (int i = 0; i < 4; ++i) {
        codes[i] = lines.find(expected[i], from);
        ASSERT_NE(codes[i], std::string::npos) << lines;
        from = codes[i] + 1;
    }
    EXPECT_NE(lines.find("KaxonUpdateValReports"), std::string::npos);
}

}  // namespace

// The truth of the verdict: what validate says and how it exits, against what the database
// holds, for runs started together, every result code, missing procedures, a manager that
// cannot go on, names that cannot be stored, and values at the edge of their limits.
class ValidateVerdictTest : public ValidateCommandTest {
protected:
    // Runs after the base SetUp, so every command in these tests already has the database path.
    void SetUp() override {
        ValidateCommandTest::SetUp();
        // A control number that has not expired, so no question stands before the run.
        ASSERT_EQ(Kxv("controls expire 9999991 2099-12-31" + Db()).exitCode, 0);
    }
    // Gives an empty string when there is no key line, which the tests assert against instead of
    // reading past the output.
    static std::string KeyOf(const std::string& out) {
        const size_t at = out.find("Run key: ");
        return at == std::string::npos ? "" : out.substr(at + 9, 20);
    }
    // The bare path, without " --db ", for shell command lines and for opening the file directly
    // through the database classes.
    std::string DbPath() const { return (m_scratch / "validation.mdb").string(); }
};

// One measurements file of one procedure, with its values inside RevE's high limits.
std::string ProcedureJson(const std::string& procedure, int code) {
    // The result code opens the object and ends in ", ", so each branch only adds its own fields
    // and the two closing braces.
    const std::string result = "{\"result\": " + std::to_string(code) + ", ";
    if (procedure == "optics") {
        return "{\"optics\": " + result +
               R"("dd_median": 5600, "cl1_median": 3700, "cl2_median": 3900,
                  "rp1_median": 16800, "cl1_cv": 4.2, "cl2_cv": 5.1, "rp1_cv": 6.3,
                  "pmt_voltage": 612.5, "rp1_target": 17000}})";
    }
    if (procedure == "fluidics") {
        return "{\"fluidics\": " + result +
               R"("first_well_count": 2000, "second_well_count": 10, "pmt_voltage": 612.5,
                  "rp1_target": 17000}})";
    }
    if (procedure == "reporter") {
        return "{\"reporter\": " + result +
               R"("medians": [5, 28, 182, 2010, 5850, 16400, 30000], "pmt_voltage": 612.5,
                  "rp1_target": 17000}})";
    }
    // Any procedure name other than the three above gets the classify measurements.
    return "{\"classify\": " + result +
           R"("regions": {"1": 96.0, "4": 95.5, "40": 93.1, "54": 92.0, "100": 91.2},
              "dd_efficiency": 85.0, "pmt_voltage": 612.5, "rp1_target": 17000}})";
}

TEST_F(ValidateVerdictTest, SummaryAndExitCodeAgreeWithTheStoredResultForEveryResultCode) {
    // The second number of each pair is the highest result code tried for that procedure; optics,
    // for example, is run with codes 0 to 5, six runs.
    const std::pair<std::string, int> procedures[] = {
        {"optics", 5}, {"fluidics", 4}, {"reporter", 10}, {"classify", 8}};
    for (const auto& [procedure, notPerformed] : procedures) {
        for (int code = 0; code <= notPerformed; ++code) {
            SCOPED_TRACE(procedure + " result " + std::to_string(code));
            const std::string file = Write("m.json", ProcedureJson(procedure, code));
            const Outcome o =
                Kxv("validate --yes --type " + procedure + " --measurements " + file + Db());
            const std::string key = KeyOf(o.out);
            // Every code prints a run key, even one whose result is not stored.
            ASSERT_FALSE(key.empty()) << o.out << o.err;
            json stored;
            // The whole list is scanned and the last result with this key is kept; a one-procedure
            // run stores at most one.
            for (const json& result : Results()) {
                if (result["key"] == key) {
                    stored = result;
                }
            }
            std::string name = procedure;
            // The summary names procedures capitalised, for example "optics" becomes "Optics".
            name[0] = static_cast<char>(std::toupper(name[0]));
            if (stored.is_null()) {
                // Canceled and not performed store nothing.
                EXPECT_EQ(o.exitCode, 3) << o.out;
                EXPECT_NE(o.out.find("Validation failed.\n  " + name + ": not performed\n"),
                          std::string::npos)
                    << o.out;
            } else if (stored["pass_state"] == 1) {
                EXPECT_EQ(code, 1);
                EXPECT_EQ(o.exitCode, 0) << o.out;
                EXPECT_NE(o.out.find("Validation passed.\nRun key: "), std::string::npos) << o.out;
            } else {
                // Any other stored result must be a failure, and its summary line must carry the
                // stored result_text word for word.
                EXPECT_EQ(o.exitCode, 3) << o.out;
                EXPECT_NE(o.out.find("Validation failed.\n  " + name + ": " +
                                     stored["result_text"].get<std::string>() + "\n"),
                          std::string::npos)
                    << o.out;
            }
        }
    }
}

TEST_F(ValidateVerdictTest, AProcedureMissingFromTheFileEndsTheRunAndIsNamed) {
    // The file holds only optics, and it passes; SetUp made the control valid, so no --yes is
    // needed.
    const std::string file = Write("m.json", ProcedureJson("optics", 1));
    const Outcome o = Kxv("validate --measurements " + file + Db());
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(
        o.out.find("Validation failed.\n  Fluidics: not performed\n  Reporter: not performed\n"
                   "  Classify: not performed\nRun key: "),
        std::string::npos)
        << o.out;
}

TEST_F(ValidateVerdictTest, RunsStartedTogetherGetKeysOfTheirOwn) {
    // KXV_BIN_DIR must be set in the environment, since getenv's result is passed straight to the
    // string.
    const std::string bin = std::string(std::getenv("KXV_BIN_DIR")) + "/kxv";
    const std::string run = "'" + bin + "' validate --db '" + DbPath() + "' --measurements ";
    const std::string a = (m_scratch / "a.out").string();
    const std::string b = (m_scratch / "b.out").string();
    // The passing run goes to the background and the failing run runs in the foreground, then
    // wait; a plain wait returns 0, so the failing run's exit code 3 does not reach system.
    const std::string both = run + Source("examples/reve-high-pass.json") + " >'" + a +
                             "' 2>&1 & " + run + Source("examples/reve-high-fail.json") + " >'" +
                             b + "' 2>&1; wait";
    ASSERT_EQ(std::system(both.c_str()), 0);
    const std::string passKey = KeyOf(kxv::test::ReadAll(a));
    const std::string failKey = KeyOf(kxv::test::ReadAll(b));
    ASSERT_FALSE(passKey.empty()) << kxv::test::ReadAll(a);
    ASSERT_FALSE(failKey.empty()) << kxv::test::ReadAll(b);
    EXPECT_NE(passKey, failKey);
    // Four results for each of the two runs.
    EXPECT_EQ(Results().size(), 8u);
    // Each key must bring back its own run's DD median, 5600 for the pass file and 4700 for the
    // fail file, so the two runs' data are not mixed.
    EXPECT_EQ(
        json::parse(Kxv("show --json --run " + passKey + Db()).out)["optics"]["dd_median"]["value"],
        5600);
    EXPECT_EQ(
        json::parse(Kxv("show --json --run " + failKey + Db()).out)["optics"]["dd_median"]["value"],
        4700);
    EXPECT_NE(kxv::test::ReadAll(a).find("Validation passed."), std::string::npos);
    EXPECT_NE(kxv::test::ReadAll(b).find("Validation failed."), std::string::npos);
}

TEST_F(ValidateVerdictTest, AHeldDatabaseIsAFailureWithNothingClaimed) {
    { const CKXVDataManager setUp(DbPath().c_str(), false, true); }
    CKXDatabase holder;
    holder.Open(DbPath().c_str(), "", CKaxonInterface::GetNewKXDatabasePassword(), true);
    const Outcome o = Kxv("validate" + Example("reve-high-pass.json") + Db(), "");
    holder.Close();
    // Neither a pass nor a failed verdict: the exit code must be an error of another kind.
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.exitCode, 3);
    EXPECT_EQ(o.out.find("Validation passed."), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Run key"), std::string::npos) << o.out;
    EXPECT_NE(o.err, "");
    // Checked after holder is closed, so that results can read the file.
    EXPECT_TRUE(Results().empty());
}

TEST_F(ValidateVerdictTest, AManagerThatCannotGoOnStopsWithOneError) {
    // A specification that lost its variant for the low RP1 target: nothing can be judged.
    {
        CKXDatabase db;
        // Opened directly and closed when the block ends, before kxv runs; the rows of RevE with
        // SpecType 0 are deleted, which is the variant that --target low needs below.
        db.Open(DbPath().c_str(), "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        db.ExecuteSqlCommand("delete from SpecDetails where Specification = ? and SpecType = 0",
                             {CString("RevE")});
    }
    const Outcome o = Kxv("validate --target low" + Example("reve-high-pass.json") + Db());
    // Exit code 1, unlike the 2 for refused input and the 3 for a failed verdict.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_LT(o.out.size(), 1000u) << o.out.substr(0, 1000);
    EXPECT_NE(o.err.find("stopped at Optics: the specification \"RevE\" has no Low RP1 "
                         "target variant\n"),
              std::string::npos)
        << o.err;
    // Exactly one newline: the error is a single line, printed once.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

TEST_F(ValidateVerdictTest, NamesThatCannotBeStoredAreRefusedBeforeAnythingIsWritten) {
    // Shell command substitution with printf hands kxv the raw bytes: an escape sequence, a
    // newline, a high byte, 256 characters where 255 is the longest kept, and a byte pair that is
    // not valid UTF-8.
    const std::string cases[] = {
        R"x(--control "$(printf '99\033[2J')")x", R"x(--user "$(printf 'Kim\nBob')")x",
        R"x(--serial "$(printf 'SN\377')")x", "--user " + std::string(256, 'u'),
        R"x(--control "$(printf '\303\050')")x"};
    for (const std::string& option : cases) {
        SCOPED_TRACE(option);
        const Outcome o = Kxv("validate --yes " + option + Example("reve-high-pass.json") + Db());
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        // The refusal must not echo the raw escape byte back to the terminal.
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(Results().empty());
    // Every command that takes a control number refuses it the same way.
    const Outcome renamed = Kxv(R"x(controls rename 9999991 "$(printf 'KIT\007')")x" + Db());
    EXPECT_EQ(renamed.exitCode, 2);
    // The BEL byte is shown in the message as the text \x07 inside quotes.
    EXPECT_EQ(renamed.err, "kxv: the control number \"KIT\\x07\" contains a control character\n");
    // A name an older version stored: listed, with nothing raw on the terminal.
    {
        // Added through the manager, so kxv's checks are bypassed; the stored name holds a high
        // byte and an escape sequence.
        CKXVDataManager manager(DbPath().c_str(), false, true);
        manager.AddControlData(CKXControlNumberData(
            "OLD\xff\x1b[2J", "RevE", COleDateTime(2099, 1, 1, 0, 0, 0),
            COleDateTime(2020, 1, 1, 0, 0, 0), CKXControlNumberData::eStateInactive));
    }
    const Outcome listed = Kxv("controls list" + Db());
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The bad bytes are listed as the escaped texts \xff and \x1b, with no raw escape byte left in
    // the output.
    EXPECT_NE(listed.out.find("OLD\\xff\\x1b[2J"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    // This local named json hides the nlohmann alias for the rest of the test.
    const Outcome json = Kxv("controls list --json" + Db());
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    // A name of the longest length that is kept is taken.
    EXPECT_EQ(
        Kxv("validate --user " + std::string(255, 'u') + Example("reve-high-pass.json") + Db())
            .exitCode,
        0);
}

TEST_F(ValidateVerdictTest, OutOfSpecValuesAreMarkedAndNeverReadAsTheirLimit) {
    // DD median 4773.6 is just below the lower limit printed as 4774.
    const std::string file = Write("m.json", R"({"optics": {"result": 1, "dd_median": 4773.6,
        "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800, "cl1_cv": 4.2,
        "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    const Outcome o = Kxv("validate --type optics --measurements " + file + Db());
    EXPECT_EQ(o.exitCode, 3);
    // The value is printed with its decimal and marked FAIL; rounding it to 4774 would make it
    // look like a value at the limit.
    EXPECT_TRUE(std::regex_search(o.out, std::regex("DD Median +4774 - 6593 +4773\\.6  FAIL\n")))
        << o.out;
    EXPECT_TRUE(std::regex_search(o.out, std::regex("CL1 Median +3134 - 4067 +3700  pass\n")))
        << o.out;

    // Region 41 stands where the specification has 40, so the regions cannot be matched.
    const std::string regions = Write("r.json", R"({"classify": {"result": 1,
        "regions": {"1": 96.0, "4": 95.5, "41": 93.1, "54": 92.0, "100": 91.2},
        "dd_efficiency": 85.0}})");
    const Outcome refused = Kxv("validate --type classify --measurements " + regions + Db());
    // A region set that does not match is bad input (exit 2), not a failed verdict.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("classify.regions has the regions 1, 4, 41, 54, 100, the "
                               "specification's are 1, 4, 40, 54, 100\n"),
              std::string::npos)
        << refused.err;
    // judge refuses the same file with the same exit code.
    EXPECT_EQ(Kxv("judge " + regions).exitCode, 2);
}

TEST_F(ValidateVerdictTest, RunsAreFoundByLatestAndByAnyTimeWithinTheirSecond) {
    // A run of an older database, stored 0.3 s after its second.
    const COleDateTime second(2020, 3, 4, 5, 6, 7);
    {
        CKXVDataManager manager(DbPath().c_str(), false, true);
        const CKXValidationInputInfo info("op", "", false, "SN-1", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        CValidationInput input(0, info, second, "9999991", "RevE",
                               COleDateTime(2099, 12, 31, 0, 0, 0), true, true);
        // m_dt counts days, so 0.3 / 86400 adds 0.3 seconds.
        input.SetValidationStart(COleDateTime(second.m_dt + 0.3 / 86400), true);
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        // Fills two raw pointers; the unique_ptrs below take them over, so both sets are deleted
        // when the block ends.
        manager.GetSpecificationData("RevE", low, high);
        const std::unique_ptr<CValidationSpecSet> owned[] = {
            std::unique_ptr<CValidationSpecSet>(low), std::unique_ptr<CValidationSpecSet>(high)};
        // Stores an optics result, judged by the high set's optics specification, with the same
        // values as the pass example.
        ASSERT_TRUE(manager.AddOpticalResults(
            input, COptValidator(*high->GetOpticsSpecData(),
                                 COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5600, 3700,
                                                 3900, 16800, 4.2, 5.1, 6.3, 612.5, 17000))));
    }
    // The whole second finds the run stored at 0.3 s past it, and its key is printed without the
    // fraction.
    const Outcome shown = Kxv("show --json --run 2020-03-04T05:06:07Z" + Db());
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out)["key"], "2020-03-04T05:06:07Z");
    // The next second finds no run, and that is refused as bad input.
    EXPECT_EQ(Kxv("show --run 2020-03-04T05:06:08Z" + Db()).exitCode, 2);

    const Outcome run = Kxv("validate --type optics" + Example("reve-high-pass.json") + Db());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Outcome latest = Kxv("show --json --run latest" + Db());
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    // latest is the run just made, not the run dated 2020.
    EXPECT_EQ(json::parse(latest.out)["key"], KeyOf(run.out));
    const Outcome report =
        Kxv("report --run 2020-03-04T05:06:07Z --out " + Scratch("old.xlsx") + Db());
    EXPECT_EQ(report.exitCode, 0) << report.out << report.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "old.xlsx"));
}
