// An option given with an empty value is bad input for every command: it never falls back to
// the default the option would have had (another folder, the system user, every run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/KxvProgram.h"

namespace {

namespace fs = std::filesystem;
using kxv::test::Outcome;
using kxv::test::ReadAll;

// Every file below a folder with its bytes.
std::map<std::string, std::string> Listing(const fs::path& folder) {
    // Keys are full path strings and values are file contents, so comparing two listings catches
    // any regular file that was added, removed or rewritten; directories are skipped, so a new
    // empty folder goes unseen.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = ReadAll(entry.path());
        }
    }
    return files;
}

// Both the database password and the report folder are set in the environment, the latter inside
// the scratch folder, so a report written to the default folder lands where Listing sees it.
class EmptyOptionsTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        setenv("KXV_DB_PASSWORD", "empty-options-key", 1);
        fs::create_directories(m_scratch / "reports");
        setenv("KXV_REPORT_DIR", (m_scratch / "reports").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KXV_DB_PASSWORD");
        unsetenv("KXV_REPORT_DIR");
        KxvProgramTest::TearDown();
    }
};

TEST_F(EmptyOptionsTest, AnEmptyValueIsBadInputAndChangesNothing) {
    const std::string db = " --db " + Scratch("v.mdb");
    const std::string pass = " --measurements " + Source("examples/reve-high-pass.json");
    // A stored run first gives report --run latest and the results filters data to work on, so a
    // refusal below comes from the empty value and not from an empty database.
    const Outcome made = Kxv("validate --yes --user Kim" + pass + db);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // option is the text the one line on stderr must name; "FILE" stands for the positional
    // argument of db backup, and the last case passes only an empty --db.
    const struct {
        const char* option;
        std::string args;
    } cases[] = {
        {"--out", "report --run latest --out ''" + db},
        {"--report", "validate --yes --report ''" + pass + db},
        {"--control", "validate --yes --control ''" + pass + db},
        {"--user", "validate --yes --user ''" + pass + db},
        {"--serial", "validate --yes --serial ''" + pass + db},
        {"--serial", "results --serial ''" + db},
        {"--operator", "results --operator ''" + db},
        {"--control", "results --control ''" + db},
        {"--since", "results --since ''" + db},
        {"FILE", "db backup ''" + db},
        {"--object", "audit list --object ''" + db},
        {"--db", "results --db ''"},
    };
    for (const auto& c : cases) {
        const auto before = Listing(m_scratch);
        const Outcome outcome = Kxv(c.args);
        EXPECT_EQ(outcome.exitCode, 2) << c.args << "\n" << outcome.out << outcome.err;
        EXPECT_NE(outcome.err.find(c.option), std::string::npos) << c.args << "\n" << outcome.err;
        // The check above keeps stderr non-empty, so this one demands a single line whose only
        // newline is its last character.
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << c.args << "\n" << outcome.err;
        auto after = Listing(m_scratch);
        // The stdout and stderr files are dropped from both snapshots before comparing, so every
        // other file must stay byte for byte.
        after.erase((m_scratch / "stdout").string());
        after.erase((m_scratch / "stderr").string());
        auto unchanged = before;
        unchanged.erase((m_scratch / "stdout").string());
        unchanged.erase((m_scratch / "stderr").string());
        EXPECT_TRUE(after == unchanged) << c.args << " changed a file";
    }
}

}  // namespace
