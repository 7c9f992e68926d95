// Signatures against insiders, through the kxv program: who may sign what, counted by person
// (account and full name), runs that did not pass, rejections, the review queue one run a
// line, and the report's sign-off block with names, times and comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "platform/excel/XlsxPackage.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

constexpr char kKey[] = "insider-test-key";
constexpr char kDash[] = " \u2014 ";

class SignaturesInsiderTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kKey);
    }

    // ann administers; olga performs; rita and ray review. olga2 is olga under a second
    // account, rita2 is rita under a second account (their full names differ in letter case
    // only, once GiveSecondAccountsTheirFullNames ran). The password of each is its name and
    // "-password".
    void AddTeam() {
        AddReadyAccount("ann", "Ann Admin", "administrator", "ann-password");
        for (const auto& [name, fullName, role] : {std::tuple{"olga", "Olga Operator", "operator"},
                                                   std::tuple{"olga2", "Olga Two", "reviewer"},
                                                   std::tuple{"rita", "Rita Reviewer", "reviewer"},
                                                   std::tuple{"rita2", "Rita Two", "reviewer"},
                                                   std::tuple{"ray", "Ray Reviewer", "reviewer"}}) {
            AddReadyAccount(name, fullName, role, std::string(name) + "-password", "ann",
                            "ann-password");
        }
    }

    // olga2 and rita2 under olga's and rita's full names, as someone who holds the database's
    // key makes them: a full name another account has is refused when an account is added.
    void GiveSecondAccountsTheirFullNames() const {
        const Outcome refused =
            Kxv("users add olga3 --full-name ' OLGA OPERATOR ' --role reviewer --as ann",
                "ann-password\nolga3-password\nolga3-password\n");
        EXPECT_NE(refused.err.find("one person has one account"), std::string::npos) << refused.err;
        Sqlcipher(Scratch("validation.mdb"), kKey,
                  "UPDATE Accounts SET FullName = 'OLGA OPERATOR' WHERE UserName = 'olga2';"
                  "UPDATE Accounts SET FullName = 'rita reviewer' WHERE UserName = 'rita2';");
    }

    // A run by user of the measurements file; returns its key.
    std::string Validate(const std::string& user, const std::string& measurements) {
        const Outcome o =
            Kxv("validate --user " + user + " --measurements " + measurements + " --yes");
        const size_t at = o.out.find("Run key: ");
        EXPECT_NE(at, std::string::npos) << o.out << o.err;
        return at == std::string::npos ? "" : o.out.substr(at + 9, 20);
    }

    std::string Aborted() const {
        return Write("aborted.json",
                     R"({"optics": {"result": 0, "dd_median": 5600, "cl1_median": 3700,
                          "cl2_median": 3900, "rp1_median": 16800, "cl1_cv": 4.2,
                          "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5,
                          "rp1_target": 17000}})");
    }

    json Json(const std::string& args) const {
        const Outcome o = Kxv(args);
        EXPECT_EQ(o.exitCode, 0) << args << ": " << o.err;
        return json::parse(o.out, nullptr, false);
    }

    // The text beside label on the report sheet of the workbook at path, and the label of the
    // row below "Reviewed by" (the decision's row).
    static std::string Beside(const std::string& path, const std::string& label) {
        const std::unique_ptr<kxv::xlsx::XlsxPackage> workbook = kxv::xlsx::XlsxPackage::Open(path);
        const int sheet = workbook->FindWorksheet("Report");
        for (const kxv::xlsx::TextCell& cell : workbook->GetTextCells(sheet)) {
            if (cell.column == 1 && cell.text == label) {
                return workbook->GetCell(sheet, cell.row, 2).GetText().str();
            }
        }
        return "";
    }
};

// Each step in turn, on one team: what an insider does and what must come of it.
TEST_F(SignaturesInsiderTest, SigningIsForReviewersCountedByPerson) {
    AddTeam();
    GiveSecondAccountsTheirFullNames();
    const std::string passed = Validate("olga", Source("examples/reve-high-pass.json"));
    const std::string failed = Validate("olga", Source("examples/reve-high-fail.json"));
    const std::string aborted = Validate("olga", Aborted());
    ASSERT_FALSE(passed.empty() || failed.empty() || aborted.empty());
    const struct {
        const char* what;
        std::string run;
        const char* meaning;
        const char* as;
        const char* comment;  // nullptr: none given
        const char* error;    // nullptr: signed
    } steps[] = {
        {"an administrator reviews", passed, "reviewed", "ann", nullptr, "only reviewers sign"},
        {"the operator reviews under a second account", passed, "reviewed", "olga2", nullptr,
         "performed run"},
        {"a reviewer reviews", passed, "reviewed", "rita", nullptr, nullptr},
        {"the reviewer approves under a second account", passed, "approved", "rita2", nullptr,
         "needs a review by someone else"},
        {"an administrator approves", passed, "approved", "ann", nullptr, "only reviewers sign"},
        {"another reviewer approves", passed, "approved", "ray", nullptr, nullptr},
        {"an approved run is rejected", passed, "rejected", "rita2", "too late", "decided"},
        {"a failed run is reviewed", failed, "reviewed", "rita", nullptr, nullptr},
        {"a failed run is approved without a word", failed, "approved", "ray", nullptr,
         "did not pass"},
        {"a failed run is approved with a comment", failed, "approved", "ray",
         "Slope low; accepted for research use", nullptr},
        {"an aborted run is reviewed", aborted, "reviewed", "ray", nullptr, nullptr},
        {"an aborted run is approved without a word", aborted, "approved", "rita", nullptr,
         "did not pass"},
        {"a run is rejected without a word", aborted, "rejected", "rita", nullptr,
         "needs a comment"},
        {"a run is rejected by its operator", aborted, "rejected", "olga2", "no", "performed run"},
        {"a run is rejected", aborted, "rejected", "rita", "Optics aborted; run again", nullptr},
        {"a rejected run is approved", aborted, "approved", "rita2", "fine", "decided"},
    };
    json refusals = json::array();  // each refused step, as the trail must keep it
    for (const auto& step : steps) {
        if (step.error != nullptr) {
            refusals.push_back({step.run, step.as, step.meaning});
        }
        const std::string comment =
            step.comment == nullptr ? "" : std::string(" --comment '") + step.comment + "'";
        const Outcome o = Kxv(
            "sign --run " + step.run + " --meaning " + step.meaning + " --as " + step.as + comment,
            std::string(step.as) + "-password\n");
        if (step.error == nullptr) {
            EXPECT_EQ(o.exitCode, 0) << step.what << ": " << o.err;
        } else {
            EXPECT_EQ(o.exitCode, 2) << step.what;
            EXPECT_NE(o.err.find(step.error), std::string::npos) << step.what << ": " << o.err;
        }
    }
    // Every refusal left its trace: the run, who, what meaning and why.
    json traced = json::array();
    for (const json& entry : Json("audit list --action signature.refused --json")) {
        traced.push_back({entry["object"], entry["new"]["user"], entry["new"]["meaning"]});
        EXPECT_FALSE(entry["new"]["refused"].get<std::string>().empty()) << entry;
    }
    EXPECT_EQ(traced, refusals);
    // Only the steps that signed are stored, and show names each with its comment.
    const struct {
        std::string run;
        std::vector<std::string> meanings;
    } stored[] = {{passed, {"reviewed", "approved"}},
                  {failed, {"reviewed", "approved"}},
                  {aborted, {"reviewed", "rejected"}}};
    for (const auto& run : stored) {
        const json signatures = Json("show --json --run " + run.run)["signatures"];
        ASSERT_EQ(signatures.size(), run.meanings.size()) << signatures;
        for (size_t i = 0; i < signatures.size(); ++i) {
            EXPECT_EQ(signatures[i]["meaning"], run.meanings[i]) << signatures;
            EXPECT_EQ(signatures[i]["valid"], true);
        }
    }
    const Outcome shown = Kxv("show --run " + aborted);
    EXPECT_NE(shown.out.find(std::string("Rita Reviewer") + kDash + "rejected" + kDash + "20"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Comment: Optics aborted; run again"), std::string::npos);
    // Decided runs, approved or rejected, are out of the review queue.
    EXPECT_EQ(Kxv("results --unsigned --json").out, "[]\n");
    // The trail knows no more than the two accounts changed behind it.
    const Outcome verified = Kxv("audit verify");
    EXPECT_EQ(verified.exitCode, 3);
    EXPECT_NE(verified.out.find("account olga2 (entry "), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("account rita2 (entry "), std::string::npos) << verified.out;
    EXPECT_NE(verified.err.find("(2 fault(s))"), std::string::npos) << verified.err;
}

// The review queue: one line per run with its verdict, not one per procedure.
TEST_F(SignaturesInsiderTest, TheReviewQueueListsRunsWithTheirVerdicts) {
    const std::string passed = Validate("olga", Source("examples/reve-high-pass.json"));
    const std::string failed = Validate("olga", Source("examples/reve-high-fail.json"));
    const json queue = Json("results --unsigned --json");
    ASSERT_EQ(queue.size(), 2u) << queue;
    EXPECT_EQ(queue[0]["key"], passed);
    EXPECT_EQ(queue[0]["verdict"], "passed");
    EXPECT_EQ(queue[0]["procedures"], json({"optics", "fluidics", "reporter", "classify"}));
    EXPECT_EQ(queue[1]["key"], failed);
    EXPECT_EQ(queue[1]["verdict"], "failed");
    const Outcome text = Kxv("results --unsigned");
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 2) << text.out;
    EXPECT_NE(text.out.find(failed), std::string::npos);
    EXPECT_NE(text.out.find("failed"), std::string::npos) << text.out;
    // --last counts runs.
    const json last = Json("results --unsigned --json --last 1");
    ASSERT_EQ(last.size(), 1u) << last;
    EXPECT_EQ(last[0]["key"], failed);
}

// The sign-off block of the report: who performed the run (full name and account), who
// reviewed and who decided, with times and comments. The PDF is written too, for the eye.
TEST_F(SignaturesInsiderTest, TheSignOffBlockNamesPeopleTimesAndComments) {
    AddTeam();
    const std::string failed = Validate("olga", Source("examples/reve-high-fail.json"));
    const std::string aborted = Validate("olga", Aborted());
    const std::string stranger = Validate("someone", Source("examples/reve-high-pass.json"));
    for (const auto& [run, meaning, as, comment] :
         {std::tuple{failed, "reviewed", "rita", "Checked against the lot sheet"},
          std::tuple{failed, "approved", "ray", "Slope low; accepted for research use"},
          std::tuple{aborted, "rejected", "rita", "Optics aborted; run again"}}) {
        const Outcome o = Kxv("sign --run " + run + " --meaning " + meaning + " --as " + as +
                                  " --comment '" + comment + "'",
                              std::string(as) + "-password\n");
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    const struct {
        std::string run;
        const char* file;
        std::string performed;
        std::string reviewed;  // the start of the row's text; empty: an empty row
        std::string decisionLabel;
        std::string decided;
        const char* comment;  // in the decision's row
    } cases[] = {
        {failed, "failed", "Olga Operator (olga)",
         std::string("Rita Reviewer") + kDash + "reviewed" + kDash + "20", "Approved by",
         std::string("Ray Reviewer") + kDash + "approved" + kDash + "20",
         "Comment: Slope low; accepted for research use"},
        {aborted, "aborted", "Olga Operator (olga)", "", "Rejected by",
         std::string("Rita Reviewer") + kDash + "rejected" + kDash + "20",
         "Comment: Optics aborted; run again"},
        {stranger, "stranger", "someone", "", "Approved by", "", nullptr},
    };
    for (const auto& c : cases) {
        const std::string xlsx = (m_scratch / (std::string(c.file) + ".xlsx")).string();
        const Outcome o =
            Kxv("report --run " + c.run + " --out " + Scratch(std::string(c.file) + ".xlsx") +
                " --pdf " + Scratch(std::string(c.file) + ".pdf"));
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(Beside(xlsx, "Performed by"), c.performed) << c.file;
        const std::string reviewed = Beside(xlsx, "Reviewed by");
        EXPECT_EQ(reviewed.rfind(c.reviewed, 0), 0u) << c.file << ": " << reviewed;
        EXPECT_EQ(reviewed.empty(), c.reviewed.empty()) << c.file << ": " << reviewed;
        const std::string decided = Beside(xlsx, c.decisionLabel);
        EXPECT_EQ(decided.rfind(c.decided, 0), 0u) << c.file << ": " << decided;
        if (c.comment != nullptr) {
            EXPECT_NE(decided.find(c.comment), std::string::npos) << c.file << ": " << decided;
        } else {
            EXPECT_EQ(decided, "") << c.file;
        }
    }
    EXPECT_NE(Beside((m_scratch / "failed.xlsx").string(), "Reviewed by")
                  .find("Comment: Checked against the lot sheet"),
              std::string::npos);
}

// A database whose signature table allows only reviewed and approved takes a rejection once
// it is opened for writing, keeping its signatures and their numbers; a reading command
// leaves it as it is.
TEST_F(SignaturesInsiderTest, AnOlderSignatureTableIsRebuiltWhenOpenedForWriting) {
    AddTeam();
    const std::string run = Validate("olga", Source("examples/reve-high-pass.json"));
    ASSERT_EQ(
        Kxv("sign --run " + run + " --meaning reviewed --as rita", "rita-password\n").exitCode, 0);
    const std::string db = Scratch("validation.mdb");
    // The table as it was made before rejections, holding the same rows.
    Sqlcipher(db, kKey,
              "BEGIN; ALTER TABLE Signatures RENAME TO Newer; DROP INDEX SignaturesByRun;"
              "CREATE TABLE Signatures(Seq INTEGER PRIMARY KEY, RunKey TEXT NOT NULL, "
              "Run_Date_Time REAL NOT NULL, UserName TEXT NOT NULL, FullName TEXT NOT NULL, "
              "Meaning TEXT NOT NULL CHECK (Meaning IN ('reviewed', 'approved')), Date_Time "
              "TEXT NOT NULL, Comment TEXT, RecordSha256 TEXT NOT NULL);"
              "CREATE INDEX SignaturesByRun ON Signatures(Run_Date_Time);"
              "INSERT INTO Signatures SELECT * FROM Newer; DROP TABLE Newer; COMMIT;");
    const std::string layout = "SELECT sql FROM sqlite_master WHERE name = 'Signatures';";
    const std::string older = Sqlcipher(db, kKey, layout);
    ASSERT_EQ(older.find("rejected"), std::string::npos) << older;
    ASSERT_EQ(Kxv("show --run " + run).exitCode, 0);
    EXPECT_EQ(Sqlcipher(db, kKey, layout), older) << "a reading command never writes";

    const Outcome o = Kxv("sign --run " + run + " --meaning rejected --as ray --comment 'Redo'",
                          "ray-password\n");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(Sqlcipher(db, kKey, layout).find("'rejected'"), std::string::npos);
    EXPECT_EQ(Sqlcipher(db, kKey, "SELECT Seq, UserName, Meaning FROM Signatures ORDER BY Seq;"),
              "1|rita|reviewed\n2|ray|rejected\n");
    EXPECT_NE(Sqlcipher(db, kKey, "SELECT name FROM sqlite_master WHERE type = 'index';")
                  .find("SignaturesByRun"),
              std::string::npos);
    const Outcome verified = Kxv("audit verify");
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

}  // namespace
