// kxv judge, run as a program: the examples' verdicts and JSON keys, the specification
// variants, and one line on stderr with exit code 2 for every kind of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// Unlike the other fixtures, this one does not override SetUp to call UseScratchDatabase, so judge
// runs without a database unless a case passes --db. Such a case first runs a writing command to
// create the database.
class JudgeTest : public kxv::test::KxvProgramTest {
protected:
    // Resolves a file under the source tree's examples directory through Source, so the tests read
    // the shipped examples rather than copies in the scratch directory.
    static std::string Example(const char* name) { return Source(std::string("examples/") + name); }
};

// Exit code 0 is the whole-instrument verdict. Each of the four procedures must also report passed
// true and result code 1, meaning the run completed.
TEST_F(JudgeTest, PassingExamplePassesEveryProcedure) {
    const Outcome o = Kxv("judge --json " + Example("reve-high-pass.json"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json j = json::parse(o.out);
    EXPECT_EQ(j["specification"], "RevE");
    EXPECT_EQ(j["target"], "High");
    for (const char* procedure : {"optics", "reporter", "classify", "fluidics"}) {
        EXPECT_EQ(j[procedure]["passed"], true) << procedure;
        EXPECT_EQ(j[procedure]["result_code"], 1) << procedure;
    }
}

// The failing example exits 3 rather than 2: bad input is 2, a valid run that fails is 3. The test
// then pins the JSON keys and some values.
TEST_F(JudgeTest, JsonCarriesTheDocumentedKeys) {
    const Outcome o = Kxv("judge --json " + Example("reve-high-fail.json"));
    ASSERT_EQ(o.exitCode, 3) << o.err;  // the instrument did not pass
    const json j = json::parse(o.out);

    const json& optics = j["optics"];
    for (const char* key :
         {"dd_median", "cl1_median", "cl1_cv", "cl2_median", "cl2_cv", "rp1_median", "rp1_cv"}) {
        // Every optics measure carries the same four fields: the value, whether it is within
        // limits, the display label and the limit text.
        for (const char* field : {"value", "within", "label", "spec"}) {
            EXPECT_TRUE(optics[key].contains(field)) << key << "." << field;
        }
    }
    // 4700 is below the lower limit of 4774, so within is false, and one failing measure is enough
    // to make optics passed false.
    EXPECT_EQ(optics["dd_median"]["value"], 4700);
    EXPECT_EQ(optics["dd_median"]["within"], false);
    EXPECT_EQ(optics["dd_median"]["label"], "DD Median");
    EXPECT_EQ(optics["dd_median"]["spec"], "4774 - 6593");
    EXPECT_EQ(optics["cl1_cv"]["within"], true);
    EXPECT_EQ(optics["passed"], false);

    const json& reporter = j["reporter"];
    for (const char* key : {"valid", "slope", "threshold", "linearity", "dynamic_range", "accuracy",
                            "sensitivity", "predicted"}) {
        EXPECT_TRUE(reporter.contains(key)) << key;
    }
    // The within object holds a flag only for the six judged figures, not for valid or predicted.
    for (const char* key :
         {"slope", "threshold", "linearity", "dynamic_range", "accuracy", "sensitivity"}) {
        EXPECT_TRUE(reporter["within"].contains(key)) << key;
    }
    EXPECT_EQ(reporter["threshold"], 25);
    EXPECT_EQ(reporter["within"]["threshold"], false);
    EXPECT_EQ(reporter["within"]["slope"], true);
    EXPECT_EQ(reporter["predicted"].size(), 6u);  // the high target drops the sixth well
    EXPECT_EQ(reporter["passed"], false);

    const json& classify = j["classify"];
    ASSERT_EQ(classify["beads"].size(), 5u);
    // Index 2 is the third bead, region 40. Its value of 78.5 fails, which the table test shows as
    // the Bead C (40) line.
    EXPECT_EQ(classify["beads"][2], json({{"region", 40}, {"value", 78.5}, {"within", false}}));
    EXPECT_EQ(classify["dd_efficiency"], json({{"value", 85.0}, {"within", true}}));
    EXPECT_EQ(classify["passed"], false);

    EXPECT_EQ(j["fluidics"]["carry_over"], json({{"value", 5.0}, {"within", false}}));
    EXPECT_EQ(j["fluidics"]["passed"], false);
}

// The plain table for the same failing file must carry the same labels and limits as the JSON, and
// end in Result: Failed with no Passed line.
TEST_F(JudgeTest, TableShowsLabelsSpecificationsAndResultLines) {
    const Outcome o = Kxv("judge " + Example("reve-high-fail.json"));
    ASSERT_EQ(o.exitCode, 3) << o.err;
    for (const char* text : {"Specification: RevE (High)", "DD Median", "4774 - 6593", "4700",
                             "FAIL", "< or = 4.0%", "Bead C (40)", "< 20 MFI", "Result: Failed"}) {
        EXPECT_NE(o.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(o.out.find("Result: Passed"), std::string::npos);
}

// Result code 2 means the run did not complete. The optics values all sit within their limits, so
// passed is true, yet the exit code is still 3 and the table prints the aborted text.
TEST_F(JudgeTest, VerdictIsTheValidatorsWhateverTheResultCode) {
    const std::string file = Write("aborted.json", R"({"optics": {"result": 2,
        "dd_median": 5600, "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800,
        "cl1_cv": 4.2, "cl2_cv": 5.1, "rp1_cv": 6.3}})");
    Outcome o = Kxv("judge --json " + file);
    // Values within their limits, but the run did not complete: the instrument did not pass.
    ASSERT_EQ(o.exitCode, 3) << o.err;
    EXPECT_EQ(json::parse(o.out)["optics"]["passed"], true);
    EXPECT_EQ(json::parse(o.out)["optics"]["result_code"], 2);
    o = Kxv("judge " + file);
    EXPECT_NE(o.out.find("Result: Aborted - Low beads in Optics 1 well"), std::string::npos)
        << o.out;
}

TEST_F(JudgeTest, LowTargetAndSpecificationWithoutASixthWell) {
    // 40 x the expected values: the fit is exact, whatever wells take part.
    const std::string revd = Write("revd.json", R"({"reporter": {"result": 1,
        "medians": [0, 6.8, 45.2, 508, 1456, 4120, 25200]}})");
    // Every median is 40 times its expected value, so the fit's slope is exactly 40 whichever
    // wells count. The low target keeps all seven predicted values.
    Outcome o = Kxv("judge --json --spec RevD --target low " + revd);
    json j = json::parse(o.out);
    // Only the slope and the count of predicted values are pinned here. The exit code just has to
    // agree with the reported verdict: 0 if passed, 3 if not.
    ASSERT_EQ(o.exitCode, j["reporter"]["passed"] == true ? 0 : 3) << o.err;
    EXPECT_EQ(j["target"], "Low");
    EXPECT_NEAR(j["reporter"]["slope"].get<double>(), 40, 1e-9);
    EXPECT_EQ(j["reporter"]["predicted"].size(), 7u);

    // An ideal "Spec 3.0" run (medians 0.0696 x expected + 2) on a blank and five wells passes,
    // judged by the built-in and by the stored specification: all five wells count.
    const std::string spec30 = Write("spec30.json", R"({"reporter": {"result": 1,
        "medians": [2, 23.576, 197.1584, 2685.776, 7332.62, 16363.7768]}})");
    // judge only reads: a command that writes sets the database up.
    ASSERT_EQ(Kxv("controls activate 9999991 --db " + Scratch("validation.mdb")).exitCode, 0);
    // The empty string judges by the built-in Spec 3.0. The --db form judges by the copy stored in
    // the database, and both must pass the same file.
    for (const std::string& db : {std::string(), " --db " + Scratch("validation.mdb")}) {
        o = Kxv("judge --json --spec 'Spec 3.0'" + db + " " + spec30);
        ASSERT_EQ(o.exitCode, 0) << db << ": " << o.err;
        j = json::parse(o.out);
        EXPECT_EQ(j["reporter"]["passed"], true) << db;
        EXPECT_EQ(j["reporter"]["within"]["dynamic_range"], true) << db;
        // The last median, 16363.7768, is 0.0696 x 235083 + 2. The expected dynamic range is log10
        // of the slope times 235083, leaving out the intercept of 2.
        EXPECT_NEAR(j["reporter"]["dynamic_range"].get<double>(), std::log10(0.0696 * 235083), 1e-9)
            << db;
        EXPECT_EQ(j["reporter"]["predicted"].size(), 6u) << db;
    }

    // Seven medians do not match its six expected values: no figures, a failed run.
    const std::string seven = Write("seven.json", R"({"reporter": {"result": 1,
        "medians": [5, 28, 182, 2010, 5850, 16400, 30000]}})");
    // Spec 3.0 expects six medians, so seven give an invalid fit. That yields valid false and a
    // failed reporter, not exit 2 for bad input.
    o = Kxv("judge --json --spec 'Spec 3.0' " + seven);
    ASSERT_EQ(o.exitCode, 3) << o.err;
    j = json::parse(o.out);
    EXPECT_EQ(j["reporter"]["valid"], false);
    EXPECT_EQ(j["reporter"]["passed"], false);
}

// Each case must exit 2, print nothing on stdout, and print exactly one line on stderr that names
// the offending file, field or option.
TEST_F(JudgeTest, BadInputExitsTwoWithOneLine) {
    struct Case {
        const char* what;
        std::string args;
        const char* mention;
    };
    const std::string valid = Example("reve-high-pass.json");
    // The cases cover an unreadable file, malformed or wrongly shaped JSON, unknown names, wrong
    // types, numbers that overflow a double, the 1 MiB size cap, and bad --spec or --target
    // options.
    const Case cases[] = {
        {"missing file", "judge '" + (m_scratch / "absent.json").string() + "'", "cannot read"},
        {"invalid JSON", "judge " + Write("broken.json", "{\"optics\": {\"result\": 1,"),
         "invalid JSON"},
        {"not an object", "judge " + Write("array.json", "[1, 2]"), "JSON object"},
        {"unknown procedure", "judge " + Write("p.json", R"({"optic": {"result": 1}})"),
         "unknown procedure \"optic\""},
        {"unknown key", "judge " + Write("k.json", R"({"optics": {"result": 1, "dd_medain": 5}})"),
         "optics.dd_medain"},
        {"wrong type",
         "judge " + Write("t.json", R"({"optics": {"result": 1, "dd_median": "5600"}})"),
         "optics.dd_median"},
        {"medians not numbers",
         "judge " + Write("m.json", R"({"reporter": {"result": 1, "medians": [1, "2"]}})"),
         "reporter.medians"},
        {"region not a number",
         "judge " + Write("r.json", R"({"classify": {"result": 1, "regions": {"x1": 90}}})"),
         "classify.regions.x1"},
        {"negative count",
         "judge " + Write("c.json", R"({"fluidics": {"result": 1, "first_well_count": -3}})"),
         "fluidics.first_well_count"},
        {"result out of range", "judge " + Write("o.json", R"({"fluidics": {"result": 9}})"),
         "fluidics.result"},
        {"result missing", "judge " + Write("n.json", R"({"fluidics": {}})"), "fluidics.result"},
        {"number out of range",
         "judge " + Write("big.json", R"({"optics": {"result": 1, "dd_median": 1e309}})"),
         "big.json: optics.dd_median: "},
        {"median out of range",
         "judge " + Write("bigm.json", R"({"reporter": {"result": 1, "medians": [1, -1e400]}})"),
         "bigm.json: reporter.medians: "},
        {"region out of range",
         "judge " + Write("bigr.json", R"({"classify": {"result": 1, "regions": {"4": 1)" +
                                           std::string(400, '0') + "}}}"),
         "bigr.json: classify.regions.4: "},
        // Padding keeps it valid JSON: the size alone refuses it.
        {"larger than 1 MiB",
         "judge " + Write("huge.json", "{" + std::string(1024 * 1024, ' ') + "}"),
         "huge.json: larger than 1 MiB"},
        {"unknown specification", "judge --spec RevZ " + valid, "unknown specification \"RevZ\""},
        {"no low variant", "judge --spec 'Spec 3.0' --target low " + valid, "no low target"},
        {"unknown target", "judge --target medium " + valid, "medium"},
        {"no file", "judge", "MEASUREMENTS"},
    };
    for (const Case& c : cases) {
        const Outcome o = Kxv(c.args);
        EXPECT_EQ(o.exitCode, 2) << c.what << ": " << o.err;
        EXPECT_TRUE(o.out.empty()) << c.what;
        ASSERT_FALSE(o.err.empty()) << c.what;
        // find returns the first newline, so equality with size - 1 means the only newline is the
        // final character. The ASSERT_FALSE above keeps size - 1 from wrapping on empty output.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.what << ": " << o.err;
        EXPECT_NE(o.err.find(c.mention), std::string::npos) << c.what << ": " << o.err;
    }
}

// A specification read from the database must give JSON identical to the built-in one of the same
// name, including for a variant chosen with --target low.
TEST_F(JudgeTest, StoredSpecificationJudgesLikeTheBuiltInOne) {
    const std::string db = " --db " + Scratch("validation.mdb");
    // The failing example without its classify run, whose regions are RevE's, not Spec 3.0's.
    json failing = json::parse(kxv::test::ReadAll(
        std::filesystem::path(std::getenv("KXV_SOURCE_DIR")) / "examples/reve-high-fail.json"));
    // Without this erase, the classify section would be judged against Spec 3.0's regions, and the
    // comparison would no longer be between two judgments of the same data.
    failing.erase("classify");
    const std::string file = Write("fail.json", failing.dump());
    // judge only reads: a command that writes sets the database up.
    ASSERT_EQ(Kxv("controls activate 9999991" + db).exitCode, 0);
    for (const char* args : {"--spec 'Spec 3.0'", "--spec RevC --target low"}) {
        const Outcome builtin = Kxv(std::string("judge --json ") + args + " " + file);
        const Outcome stored = Kxv(std::string("judge --json ") + args + db + " " + file);
        // Both judgments must fail with exit 3, since the data is the failing example's. Only then
        // are the two outputs compared key by key.
        ASSERT_EQ(stored.exitCode, 3) << stored.err;
        EXPECT_EQ(builtin.exitCode, 3) << builtin.err;
        EXPECT_EQ(json::parse(stored.out), json::parse(builtin.out)) << args;
    }
    // With --db, an unknown name is reported as missing from the database, a different message
    // from the built-in "unknown specification" text in the bad-input test.
    const Outcome missing = Kxv("judge --spec RevZ" + db + " " + Example("reve-high-pass.json"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("no specification named \"RevZ\""), std::string::npos);
}

}  // namespace
