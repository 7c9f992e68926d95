// kxv specs, run as a program on a real validation database in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// Every test in this fixture runs its commands against validation.mdb in the scratch folder, so
// each command string ends with Db().
class SpecsCommandTest : public kxv::test::KxvProgramTest {
protected:
    // The reading commands never make a database: a command that writes sets it up.
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The ASSERT in SetUp is fatal, so gtest skips the test body when activating control
        // 9999991 fails, and stderr is shown instead.
        const kxv::test::Outcome made = Kxv("controls activate 9999991 " + Db());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // No leading space here, so callers put the space before Db() themselves.
    std::string Db() const { return "--db " + Scratch("validation.mdb"); }
};

TEST_F(SpecsCommandTest, FreshDatabaseListsTheBuiltInSpecifications) {
    const Outcome o = Kxv("specs list --json " + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // The whole array is compared, so the order of specifications, the variant lists and their
    // order must all match; Spec 3.0 has only a High variant.
    const json expected = json::parse(R"([
        {"name": "RevA", "variants": ["High", "Low"]},
        {"name": "RevB", "variants": ["High", "Low"]},
        {"name": "RevC", "variants": ["High", "Low"]},
        {"name": "RevD", "variants": ["High", "Low"]},
        {"name": "RevE", "variants": ["High", "Low"]},
        {"name": "Spec 3.0", "variants": ["High"]}])");
    EXPECT_EQ(json::parse(o.out), expected);
    // The new file is encrypted: no plain database header.
    EXPECT_NE(kxv::test::ReadAll(m_scratch / "validation.mdb").substr(0, 15), "SQLite format 3");
    // The same list without a database.
    const Outcome builtin = Kxv("specs list --json --builtin --db " + Scratch("none.mdb"));
    // The expected array is reused, so the built-in list must equal what a freshly made database
    // stores.
    EXPECT_EQ(json::parse(builtin.out), expected);
    // With --builtin the command must not create the database it was pointed at.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "none.mdb"));
}

TEST_F(SpecsCommandTest, ShowGivesEveryCriterionOfBothVariantsHighFirst) {
    const Outcome o = Kxv("specs show RevE --json " + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json j = json::parse(o.out);
    // Index 0 is High and index 1 is Low, so the order of variants is part of the output contract.
    ASSERT_EQ(j["variants"].size(), 2u);
    const json& high = j["variants"][0];
    const json& low = j["variants"][1];
    EXPECT_EQ(high["target"], "High");
    EXPECT_EQ(low["target"], "Low");
    // The same label at the same index carries different ranges for the two targets.
    EXPECT_EQ(high["optics"][5], json({{"label", "RP1 Median"}, {"spec", "14833 - 19251"}}));
    EXPECT_EQ(low["optics"][5], json({{"label", "RP1 Median"}, {"spec", "3260 - 4231"}}));
    EXPECT_EQ(low["reporter"][0], json({{"label", "Slope"}, {"spec", "32.08 - 41.28"}}));
    // Spec strings are compared verbatim, including the double space after "=", so any change to
    // the stored text fails here.
    EXPECT_EQ(high["classify"][5], json({{"label", "DD Efficiency"}, {"spec", "> or =  75.0%"}}));
    EXPECT_EQ(high["fluidics"][0], json({{"label", "% Carryover"}, {"spec", "< or = 4.0%"}}));
    EXPECT_EQ(high["optics"].size(), 7u);
    EXPECT_EQ(high["reporter"].size(), 6u);
    EXPECT_EQ(high["classify"].size(), 6u);
    EXPECT_EQ(high["expected"], json({0, 0.17, 1.13, 12.7, 36.4, 103, 630}));
}

TEST_F(SpecsCommandTest, Spec30IsShownAsStored) {
    // The single quotes keep the name and its space as one argument.
    const Outcome o = Kxv("specs show 'Spec 3.0' " + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Only a High line may appear, because Spec 3.0 stores no Low variant.
    EXPECT_NE(o.out.find("High RP1 target"), std::string::npos);
    EXPECT_EQ(o.out.find("Low RP1 target"), std::string::npos);
    // The text form is checked with its column padding and the line end.
    EXPECT_NE(o.out.find("Expected MESF   0, 310, 2804, 38560, 105325, 235083\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Bead A (34)     > 80.0%"), std::string::npos) << o.out;
}

TEST_F(SpecsCommandTest, RefusalsSayWhatIsWrong) {
    Outcome o = Kxv("specs show RevZ " + Db());
    // Exit code 2 marks a bad argument, unlike the 1 for a database that cannot be read below.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "kxv: no specification named \"RevZ\"\n");

    // A good listing first shows the later failure comes from the password, not from a missing
    // database.
    ASSERT_EQ(Kxv("specs list " + Db()).exitCode, 0);
    // The database opened with another password: one clear line, nothing shown.
    setenv("KXV_DB_PASSWORD", "another password", 1);
    // The variable is cleared straight after this one call, so later commands use the default
    // password again.
    o = Kxv("specs list " + Db());
    unsetenv("KXV_DB_PASSWORD");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("kxv: "), std::string::npos);
    // The error is exactly one line, and nothing goes to standard output.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

}  // namespace
