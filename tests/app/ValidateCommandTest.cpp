// kxv validate end to end on a fresh database, then what kxv results and kxv show say of the
// runs; and kxv watch in a second process receiving the broadcast of each stored result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

class ValidateCommandTest : public kxv::test::KxvProgramTest {
protected:
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }
    static std::string Example(const char* name) {
        return " --measurements " + Source(std::string("examples/") + name);
    }
    json Results() const { return json::parse(Kxv("results --json" + Db()).out); }
};

TEST_F(ValidateCommandTest, PassingRunIsStoredAndListedWithTheSameVerdicts) {
    // The default control number has expired: --yes answers the question about it.
    const Outcome o = Kxv("validate --yes --user Kim" + Example("reve-high-pass.json") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("Expiration date for the selected control number is either expired or "
                         "not valid."),
              std::string::npos)
        << o.out;
    for (const char* step :
         {"Optics: running", "Fluidics: running", "Reporter: running", "Classify: running",
          "Validation procedures are completed", "Validation Results", "Validation passed."}) {
        EXPECT_NE(o.out.find(step), std::string::npos) << step << "\n" << o.out;
    }
    const size_t at = o.out.find("Run key: ");
    ASSERT_NE(at, std::string::npos);
    const std::string key = o.out.substr(at + 9, 20);

    const json results = Results();
    ASSERT_EQ(results.size(), 4u);
    for (const json& result : results) {
        EXPECT_EQ(result["key"], key);
        EXPECT_EQ(result["passed"], true) << result["procedure"];
        EXPECT_EQ(result["result_text"], "Passed");
        EXPECT_EQ(result["operator"], "Kim");
        EXPECT_EQ(result["target"], "High");
    }
    const json shown = json::parse(Kxv("show --json --run " + key + Db()).out);
    EXPECT_EQ(shown["reporter"]["passed"], true);
}

TEST_F(ValidateCommandTest, FailingRunAndLowBeadRunAreStoredAsTheyEnded) {
    Outcome o = Kxv("validate --yes" + Example("reve-high-fail.json") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("Validation failed."), std::string::npos) << o.out;

    // Low beads in optics bead 2: the question is answered with Cancel, the run ends.
    const std::string lowBeads = Write("low.json", R"({"optics": {"result": 3, "dd_median": 5600,
        "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800, "cl1_cv": 4.2,
        "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    o = Kxv("validate --no --control 9999991 --measurements " + lowBeads + Db());
    // --no also answers the expiration question: the selection is refused.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "kxv: no validation was started: the selection was not accepted\n");

    ASSERT_EQ(Kxv("controls expire 9999991 2099-12-31" + Db()).exitCode, 0);
    // A run's key is its start to the second: the next run starts in a later second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    o = Kxv("validate --no --measurements " + lowBeads + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("low bead number in Optics Bead 2."), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Fluidics: running"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Validation Results"), std::string::npos) << o.out;

    const json results = Results();
    ASSERT_EQ(results.size(), 5u);           // four of the failing run, optics of the low-bead run
    EXPECT_EQ(results[0]["passed"], false);  // DD median 4700
    EXPECT_EQ(results[2]["passed"], false);  // the blank above its threshold
    EXPECT_EQ(results[4]["result_text"], "Aborted - Low beads in Optics 2 well");
    EXPECT_EQ(results[4]["pass_state"], 0);
}

TEST_F(ValidateCommandTest, MakesANewDatabaseAndItsFolderOnFirstUse) {
    const Outcome o = Kxv("validate --yes --type optics" + Example("reve-high-pass.json") +
                          " --db " + Scratch("new/folder/KXValidationData.mdb"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "new/folder/KXValidationData.mdb"));
    EXPECT_NE(o.out.find("Optics validation completed."), std::string::npos) << o.out;
}

TEST_F(ValidateCommandTest, RefusedChoicesAreBadInput) {
    Outcome o = Kxv("validate --yes --control NOPE" + Example("reve-high-pass.json") + Db());
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err,
              "kxv: control number NOPE is not an active control number (see kxv controls list)\n");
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
    if (!started || std::string(address).find("unix:") != 0) {
        GTEST_SKIP() << "no session bus could be started: " << address;
    }
    std::string busAddress(address);
    busAddress.erase(busAddress.find_last_not_of("\n") + 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

    const std::filesystem::path out = m_scratch / "watch.out";
    const std::filesystem::path err = m_scratch / "watch.err";
    const std::string watch = "\"$KXV_BIN_DIR/kxv\" watch --count 4 --timeout 60 >'" +
                              out.string() + "' 2>'" + err.string() + "' & echo $!";
    FILE* started_watch = popen(watch.c_str(), "r");
    char watchPid[32] = {};
    fgets(watchPid, sizeof watchPid, started_watch);
    pclose(started_watch);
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
    for (int i = 0; i < 200 && kill(watcher, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(watcher, SIGTERM);
    kill(static_cast<pid_t>(std::atoi(pid)), SIGTERM);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const std::string lines = kxv::test::ReadAll(out);
    size_t codes[4] = {};
    const char* expected[] = {"code 0", "code 2", "code 2", "code 3"};
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        codes[i] = lines.find(expected[i], from);
        ASSERT_NE(codes[i], std::string::npos) << lines;
        from = codes[i] + 1;
    }
    EXPECT_NE(lines.find("KaxonUpdateValReports"), std::string::npos);
}

}  // namespace
