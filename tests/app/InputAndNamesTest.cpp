// Input the commands must refuse, as the program sees it: measurements files with duplicate or
// non-canonical keys, names and filters with control characters or of any length, numbers out
// of range; and a failing value printed the same by judge, show and results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;

constexpr char kPassword[] = "input-names-test-key";

class InputAndNamesTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kPassword);
    }

    // Bad input: exit 2 with one line on stderr, nothing echoed raw.
    static void ExpectRefused(const Outcome& o, const std::string& named, const std::string& row) {
        EXPECT_EQ(o.exitCode, 2) << row << "\n" << o.out << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << row << ": " << o.err;
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << row << ": " << o.err;
        EXPECT_NE(o.err.find(named), std::string::npos) << row << ": " << o.err;
    }
};

// RevE's five regions passing, the first key as given and an extra entry before them.
std::string Classify(const std::string& extra) {
    return R"({"classify": {"result": 1, "regions": {)" + extra +
           R"("1": 96.0, "4": 95.5, "40": 93.1, "54": 92.0, "100": 91.2},
               "dd_efficiency": 85.0, "pmt_voltage": 612.5, "rp1_target": 17000}})";
}

// A key given twice anywhere, or a region not written as a plain whole number, is refused by
// judge and by validate, which stores nothing.
TEST_F(InputAndNamesTest, Measurements) {
    const struct {
        std::string text;
        std::string key;  // as the message names it
    } rows[] = {
        {Classify(R"("1": 10.0, )"), "classify.regions.1"},
        {Classify(R"("01": 10.0, )"), "classify.regions.01"},
        {Classify(R"(" 1": 10.0, )"), "classify.regions. 1"},
        {Classify(R"("+4": 10.0, )"), "classify.regions.+4"},
        {Classify(R"("040": 10.0, )"), "classify.regions.040"},
        {R"({"optics": {"result": 1, "dd_median": 4000, "dd_median": 5600}})", "optics.dd_median"},
        {R"({"fluidics": {"result": 1}, "fluidics": {"result": 1}})", "fluidics"},
    };
    for (const auto& row : rows) {
        const std::string file = Write("m.json", row.text);
        ExpectRefused(Kxv("judge " + file), row.key, "judge " + row.text);
        ExpectRefused(Kxv("validate --yes --type all --measurements " + file), row.key,
                      "validate " + row.text);
        const Outcome stored = Kxv("results --json");
        EXPECT_TRUE(stored.exitCode == 2 || stored.out == "[]\n") << row.text << stored.out;
    }
}

// Every name the commands take, --as and the audit filters among them, and --last are checked.
TEST_F(InputAndNamesTest, Names) {
    AddReadyAccount("ann", "Ann Admin", "administrator", "ann-secret-1");
    AddReadyAccount("olga", "Olga", "operator", "olga-secret-1", "ann", "ann-secret-1");
    const std::string escape = R"x("$(printf 'ann\033[2J')")x";
    const std::string newline = R"x("$(printf 'an\nn')")x";
    const struct {
        std::string args;
        std::string named;
    } rows[] = {
        {"users add bob --full-name Bob --role operator --as " + newline, "an\\nn"},
        {"users disable olga --as " + escape, "ann\\x1b[2J"},
        {"users enable olga --as " + newline, "an\\nn"},
        {"users passwd olga --as " + escape, "ann\\x1b[2J"},
        {"db set cfr on --as " + escape, "ann\\x1b[2J"},
        {R"x(audit list --object "$(printf 'x\033[2J')")x", "x\\x1b[2J"},
        {R"x(audit list --action "$(printf 'control\377')")x", "control\\xff"},
        {"audit list --object " + std::string(100000, 'o'), "100000 characters"},
        {"audit list --action " + std::string(100000, 'a'), "100000 characters"},
        {"trend optics.rp1_cv --last 18446744073709551616", "--last"},
        {"results --last 9223372036854775808", "--last"},
    };
    for (const auto& row : rows) {
        ExpectRefused(Kxv(row.args, "ann-secret-1\nnew-secret-1\nnew-secret-1\n"), row.named,
                      row.args.substr(0, 60));
    }
    // Nothing changed: olga is still active and the database not in CFR mode.
    const Outcome list = Kxv("users list");
    EXPECT_NE(list.out.find("olga                operator       active"), std::string::npos)
        << list.out;
    EXPECT_EQ(Kxv("users list --json").out.find("bob"), std::string::npos);
}

// A failing value is printed unrounded by every command that prints it: 4773.6 must never read
// as 4774, the limit it fails; a passing one keeps its decimals.
TEST_F(InputAndNamesTest, FailingValuesArePrintedUnrounded) {
    // DD median fails RevE's "4774 - 6593", CL1 median passes.
    const std::string file = Write("m.json", R"({"optics": {"result": 1, "dd_median": 4773.6,
        "cl1_median": 3700.4, "cl2_median": 3900, "rp1_median": 16800, "cl1_cv": 4.2,
        "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    ASSERT_EQ(Kxv("validate --yes --type optics --measurements " + file).exitCode, 3);
    const std::string table = "DD Median +4774 - 6593 +4773\\.6  FAIL\n";
    const std::string tablePass = "CL1 Median +3134 - 4067 +3700  pass\n";
    const struct {
        std::string args;
        int exitCode;
        std::string failing;
        std::string passing;
    } rows[] = {
        {"judge " + file, 3, table, tablePass},
        {"show --run latest", 0, table, tablePass},
        {"results", 0, "DD Median 4773\\.6,", "CL1 Median 3700,"},
    };
    for (const auto& row : rows) {
        const Outcome o = Kxv(row.args);
        EXPECT_EQ(o.exitCode, row.exitCode) << row.args << o.err;
        EXPECT_TRUE(std::regex_search(o.out, std::regex(row.failing))) << row.args << "\n" << o.out;
        EXPECT_TRUE(std::regex_search(o.out, std::regex(row.passing))) << row.args << "\n" << o.out;
    }
}

}  // namespace
