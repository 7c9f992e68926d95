// kxv controls, run as a program on a real validation database in a scratch folder: listing,
// state changes and their refusals, renaming with the runs, expiration dates, and a database
// whose password does not fit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/utility/CKaxonInterface.h"
#include "stores/CValidationResultsHandler.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

class ControlsCommandTest : public kxv::test::KxvProgramTest {
protected:
    // The reading commands never make a database: a command that writes sets it up.
    void SetUp() override {
        // Creating the database here lets every test open it afterwards. Activating the default
        // number is a writing command, and the reading commands never make a database. The default
        // number is already active, so only the exit code matters.
        KxvProgramTest::SetUp();
        const kxv::test::Outcome made = Kxv("controls activate 9999991 " + Db());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // The leading space lets the option be appended to any command string as it stands.
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }
    CString DbPath() const { return (m_scratch / "validation.mdb").c_str(); }

    // A nonzero exit is recorded as a failure, but the output is still parsed, so a non-JSON error
    // output makes json::parse throw.
    json List() const {
        const Outcome o = Kxv("controls list --json" + Db());
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return json::parse(o.out);
    }

    // The entry of one control number in the list; null when it is not there.
    json Entry(const std::string& number) const {
        // The first entry whose control_number matches wins. A JSON null comes back when none
        // matches, which callers compare with nullptr.
        for (const json& entry : List()) {
            if (entry["control_number"] == number) {
                return entry;
            }
        }
        return nullptr;
    }

    static void ExpectRefusal(const Outcome& o, const std::string& words) {
        EXPECT_EQ(o.exitCode, 2) << o.err;
        EXPECT_NE(o.err.find(words), std::string::npos) << o.err;
        // One line means the first newline is the last character. For example, "error: x\n" has
        // size 9 and its newline is at 8.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;  // one line
    }
};

TEST_F(ControlsCommandTest, FreshDatabaseListsTheDefaultControlNumber) {
    const json list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["control_number"], "9999991");
    EXPECT_EQ(list[0]["specification"], "RevE");
    EXPECT_EQ(list[0]["active"], true);
    EXPECT_EQ(list[0]["expiration"], "2008-10-15");

    const Outcome table = Kxv("controls list" + Db());
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.rfind("Control Number", 0), 0u) << table.out;
    // The table pads its columns to fixed widths: "9999991" plus 9 spaces makes 16, "RevE" plus 12
    // spaces makes 16, and "active" plus 4 spaces makes 10.
    EXPECT_NE(table.out.find("9999991         RevE            active    2008-10-15"),
              std::string::npos)
        << table.out;
}

TEST_F(ControlsCommandTest, DeactivatingTheLastActiveOneIsAllowedWithANote) {
    const Outcome off = Kxv("controls deactivate 9999991" + Db());
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_NE(off.err.find("no validation can be started"), std::string::npos) << off.err;
    EXPECT_EQ(Entry("9999991")["active"], false);

    // One unknown number refuses the whole command.
    ExpectRefusal(Kxv("controls activate 9999991 NOPE" + Db()), "no control number \"NOPE\"");
    // The refused activate must not have switched 9999991 back on, even though it came first on
    // the command line.
    EXPECT_EQ(Entry("9999991")["active"], false);

    const Outcome on = Kxv("controls activate 9999991" + Db());
    EXPECT_EQ(on.exitCode, 0) << on.err;
    // Activating gives no note, unlike deactivating the last active number.
    EXPECT_EQ(on.err, "");
    EXPECT_EQ(Entry("9999991")["active"], true);
}

TEST_F(ControlsCommandTest, RenameMovesTheRunsAndRefusesClashes) {
    // The stored run is found again by this exact time once the rename is done.
    const COleDateTime when(2020, 3, 4, 5, 6, 7);
    { const CKXVDataManager setUp(DbPath(), false, true); }
    {
        // The database is opened directly, in its own scope, so it is closed again before kxv runs
        // against the same file.
        CKXDatabase db;
        db.Open(DbPath(), "", CKaxonInterface::GetNewKXDatabasePassword(), false);
        CValidationResultsHandler results(db, {"NewControlKitTbl", "ControlNumber"});
        const CKXValidationInputInfo info("op", "", false, "SN-1", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        ASSERT_TRUE(results.AddValidationResults(CValidationInput(
            4, info, when, "9999991", "RevE", COleDateTime(2008, 10, 15, 0, 0, 0), false, true)));
    }

    const Outcome renamed = Kxv("controls rename 9999991 'KIT 7'" + Db());
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
    EXPECT_EQ(Entry("KIT 7")["specification"], "RevE");
    // Renaming back onto a number that now exists is refused, so two entries can never share a
    // control number.
    ExpectRefusal(Kxv("controls rename 'KIT 7' 9999991" + Db()), "exists already");
    ExpectRefusal(Kxv("controls rename NOPE OTHER" + Db()), "no control number \"NOPE\"");
    // The failed rename of an unknown number must not leave a new entry behind.
    EXPECT_EQ(Entry("OTHER"), nullptr);

    CKXDatabase db;
    db.Open(DbPath(), "", CKaxonInterface::GetNewKXDatabasePassword(), false);
    const CValidationResultsHandler results(db, {"NewControlKitTbl", "ControlNumber"});
    std::unique_ptr<CValidationInput> run;
    // The run stored before the rename is looked up by its time, and it must now carry the new
    // number.
    ASSERT_TRUE(results.GetValidationInput(when, true, run));
    EXPECT_EQ(run->GetControlNumber(), "KIT 7");
}

TEST_F(ControlsCommandTest, ExpireTakesADateOrNone) {
    struct Case {
        const char* word;
        int exitCode;
        json expiration;
    };
    // The cases run in order against the same number. On a refusal only the message is checked,
    // and the expiration field of those cases is never read.
    const Case cases[] = {
        {"2030-01-31", 0, "2030-01-31"}, {"none", 0, nullptr},
        {"2030-02-30", 2, nullptr},      {"31.01.2030", 2, nullptr},
        {"2031-12-01", 0, "2031-12-01"}, {"2031-12-01T10:00:00", 2, "2031-12-01"}};
    for (const Case& c : cases) {
        const Outcome o = Kxv(std::string("controls expire 9999991 ") + c.word + Db());
        EXPECT_EQ(o.exitCode, c.exitCode) << c.word << ": " << o.err;
        if (c.exitCode == 0) {
            // "none" clears the date, which the list shows as JSON null.
            EXPECT_EQ(Entry("9999991")["expiration"], c.expiration) << c.word;
        } else {
            ExpectRefusal(o, "is not YYYY-MM-DD");
        }
    }
    ExpectRefusal(Kxv("controls expire NOPE 2030-01-01" + Db()), "no control number \"NOPE\"");
}

TEST_F(ControlsCommandTest, PasswordThatDoesNotFitIsOneClearLine) {
    ASSERT_EQ(Kxv("controls list" + Db()).exitCode, 0);
    // Changing the process environment passes the wrong key to the child kxv. It is unset before
    // any expectation can stop the test, so List below uses the default key again.
    setenv("KXV_DB_PASSWORD", "not-the-key", 1);
    const Outcome o = Kxv("controls list" + Db());
    unsetenv("KXV_DB_PASSWORD");
    // A key that does not fit gives exit code 1, not the 2 of a refused command.
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("password does not fit"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(List().size(), 1u);  // the right key still opens it
}

}  // namespace

namespace {

TEST_F(ControlsCommandTest, AddTakesANewNumberOfAKnownSpecificationAndAComingDate) {
    const json before = List();
    // Each case must be refused on its own. The cases show that the specification is matched
    // case-sensitively, that the date needs a two-digit month, a real day and nothing after it,
    // that it must not have passed, and that the number must not be empty.
    const std::pair<std::string, const char*> refused[] = {
        {"9999991 --spec RevE --expires 2099-12-31", "exists already"},
        {"K-1 --spec RevF --expires 2099-12-31", "no specification \"RevF\""},
        {"K-1 --spec reve --expires 2099-12-31", "no specification \"reve\""},
        {"K-1 --spec RevE --expires 2099-02-30", "is not a date"},
        {"K-1 --spec RevE --expires 2099-1-31", "is not a date"},
        {"K-1 --spec RevE --expires 2099-12-31x", "is not a date"},
        {"K-1 --spec RevE --expires 2020-01-01", "has passed"},
        {"'' --spec RevE --expires 2099-12-31", "empty value"},
    };
    for (const auto& [args, words] : refused) {
        ExpectRefusal(Kxv("controls add " + args + Db()), words);
    }
    // None of the refusals may have left any trace in the list.
    EXPECT_EQ(List(), before);

    ASSERT_EQ(Kxv("controls add K-1 --spec RevD --expires 2099-12-31" + Db()).exitCode, 0);
    // --inactive adds the number switched off, while K-1 without it comes out active.
    ASSERT_EQ(Kxv("controls add K-2 --spec RevE --expires 2099-06-30 --inactive" + Db()).exitCode,
              0);
    const json added = Entry("K-1");
    EXPECT_EQ(added["specification"], "RevD");
    EXPECT_EQ(added["expiration"], "2099-12-31");
    EXPECT_EQ(added["active"], true);
    EXPECT_EQ(Entry("K-2")["active"], false);
}

}  // namespace
