// Accounts, CFR mode and signatures through the kxv program: the rules of each, the audit
// entries they leave, a run changed underneath its signatures with the sqlcipher tool, and a
// whole review and approval in CFR mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// The scratch database's key, also passed to the sqlcipher tool so that a test can edit the
// encrypted file directly.
constexpr char kPassword[] = "accounts-test-key";

class AccountsCommandTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // Each test starts on a fresh scratch database opened with that key.
        UseScratchDatabase(kPassword);
    }

    // ann the administrator, olga the operator, rita and ray the reviewers, each ready to act
    // with the password Secret(name).
    void AddTeam() {
        // ann comes first and without an administrator's credentials, since the first account must
        // be an administrator; the others are added by ann with her password. The order fixes the
        // indexes used later: "users list" puts rita at 2 and ray at 3.
        AddReadyAccount("ann", "Ann Admin", "administrator", Secret("ann"));
        AddReadyAccount("olga", "Olga Operator", "operator", Secret("olga"), "ann", Secret("ann"));
        AddReadyAccount("rita", "Rita Reviewer", "reviewer", Secret("rita"), "ann", Secret("ann"));
        AddReadyAccount("ray", "Ray Reviewer", "reviewer", Secret("ray"), "ann", Secret("ann"));
    }

    // For example, "rita" gives "rita-secret-1".
    static std::string Secret(const std::string& name) { return name + "-secret-1"; }

    // A whole passing validation; in CFR mode by user with password.
    std::string Validate(const std::string& user, const std::string& password,
                         const std::string& more = "") {
        // The password and a newline go to stdin only when one is given. Outside CFR mode none is
        // given, and the program reads no input.
        const Outcome o = Kxv("validate --user " + user + " --measurements " +
                                  Source("examples/reve-high-pass.json") + " --yes" + more,
                              password.empty() ? "" : password + "\n");
        EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
        const size_t at = o.out.find("Run key: ");
        // Takes the 20 characters after "Run key: ", the length of a "YYYY-MM-DDTHH:MM:SSZ" key,
        // or "" when the output has no key.
        return at == std::string::npos ? "" : o.out.substr(at + 9, 20);
    }

    Outcome Sign(const std::string& run, const std::string& meaning, const std::string& as,
                 const std::string& password) {
        // The password is piped on stdin with its newline, as a person would type it.
        return Kxv("sign --run " + run + " --meaning " + meaning + " --as " + as, password + "\n");
    }

    json Json(const std::string& args) {
        const Outcome o = Kxv(args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        // With exceptions off, unparsable output becomes a discarded value instead of throwing, so
        // a failed command shows up in the EXPECT above rather than ending the test.
        return json::parse(o.out, nullptr, false);
    }

    // The report of run as its PDF's text and the report sheet's text in the xlsx.
    std::pair<std::string, std::string> Report(const std::string& run) {
        const Outcome o = Kxv("report --run " + run + " --out " + Scratch("r.xlsx") + " --pdf " +
                              Scratch("r.pdf"));
        EXPECT_EQ(o.exitCode, 0) << o.err;
        // A signature line may wrap in its cell: the PDF's words are read as one line.
        const std::string pdf =
            "pdftotext " + Scratch("r.pdf") + " - | tr -s '[:space:]' ' ' >" + Scratch("r.txt");
        // Python unzips the workbook and joins every part under xl/, so a text is found whichever
        // part of the workbook holds it.
        const std::string xlsx =
            "/usr/bin/python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
            "print(''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/')))\" " +
            Scratch("r.xlsx") + " >" + Scratch("x.txt");
        EXPECT_EQ(std::system(pdf.c_str()), 0);
        EXPECT_EQ(std::system(xlsx.c_str()), 0);
        return {kxv::test::ReadAll(m_scratch / "r.txt"), kxv::test::ReadAll(m_scratch / "x.txt")};
    }

    // Lists the audit entries whose action starts with the prefix, as JSON.
    json Audit(const std::string& prefix) { return Json("audit list --json --action " + prefix); }

    std::string Sql(const std::string& statements) {
        // Runs the statements outside the program, with the sqlcipher tool and the key, and
        // returns its output as "a|b|c" lines.
        return Sqlcipher(Scratch("validation.mdb"), kPassword, statements);
    }
};

TEST_F(AccountsCommandTest, AccountRules) {
    // The first account is an administrator, and no password is read before that is known.
    Outcome o = Kxv("users add olga --full-name 'Olga Operator' --role operator",
                    "olga-secret-1\nolga-secret-1\n");
    // Exit code 2 is the refusal code throughout these tests.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("first account must be an administrator"), std::string::npos) << o.err;
    o = Kxv("users add ann --full-name 'Ann Admin' --role administrator",
            "ann-secret-1\nann-secret-2\n");
    // The confirmation differs from the first entry, so nothing is added.
    EXPECT_EQ(o.exitCode, 2) << "differing confirmation";
    AddTeam();
    const std::string ann = Secret("ann") + "\n";
    // Once one exists, changes need an administrator's password, given first.
    const struct {
        std::string args;
        std::string input;
        const char* error;
    } refused[] = {
        {"users add bob --full-name Bob --role operator", "bob-secret-1\nbob-secret-1\n", "--as"},
        {"users add bob --full-name Bob --role operator --as olga",
         Secret("olga") + "\nbob-secret-1\nbob-secret-1\n", "not an administrator"},
        {"users add bob --full-name Bob --role operator --as ann",
         "wrong\nbob-secret-1\nbob-secret-1\n", "wrong user name or password"},
        {"users add OLGA --full-name 'Other Olga' --role operator --as ann",
         ann + "xyz-secret-1\nxyz-secret-1\n", "never reused"},
        {"users add bob --full-name Bob --role superuser --as ann",
         ann + "bob-secret-1\nbob-secret-1\n", "--role"},
        {"users disable ann --as ann", ann, "last usable administrator"},
    };
    // Each case gives the command, its stdin (the administrator's password first, then the new
    // password twice) and a piece of the expected error. The OLGA case shows that names are
    // compared without letter case.
    for (const auto& c : refused) {
        o = Kxv(c.args, c.input);
        EXPECT_EQ(o.exitCode, 2) << c.args;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.args << ": " << o.err;
    }
    // A disabled account's name stays taken.
    ASSERT_EQ(Kxv("users disable ray --as ann", ann).exitCode, 0);
    o = Kxv("users add ray --full-name 'New Ray' --role reviewer --as ann",
            ann + "xyz-secret-1\nxyz-secret-1\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("never reused"), std::string::npos) << o.err;

    // Four accounts in the order added: bob and the second ray were refused, and ray is still
    // listed, now inactive.
    const json accounts = Json("users list --json");
    ASSERT_EQ(accounts.size(), 4u) << accounts;
    EXPECT_EQ(accounts[0]["role"], "administrator");
    EXPECT_EQ(accounts[3]["user"], "ray");
    EXPECT_EQ(accounts[3]["active"], false);
    // One entry per change, none for the refused ones; the hashes never leave the table.
    const json added = Audit("user.add");
    // One entry per AddTeam account; added[1] is olga, added by ann.
    ASSERT_EQ(added.size(), 4u) << added;
    EXPECT_EQ(added[1]["object"], "olga");
    EXPECT_EQ(added[1]["user"], "ann");
    EXPECT_EQ(added[1]["new"]["role"], "operator");
    EXPECT_EQ(Audit("user.disable").size(), 1u);
    EXPECT_EQ(Audit("user.disable")[0]["object"], "ray");
    EXPECT_EQ(Kxv("audit list --json").out.find("pbkdf2"), std::string::npos);
    // The audit trail still verifies after all these changes and refusals.
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

TEST_F(AccountsCommandTest, FiveWrongPasswordsLockUntilAnAdministratorEnables) {
    AddTeam();
    // An empty password means no input: olga validates without CFR mode.
    const std::string run = Validate("olga", "");
    // Each wrong password raises rita's failed_attempts by one; the fifth locks her, leaving
    // exactly one user.lock entry.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const Outcome o = Sign(run, "reviewed", "rita", "wrong");
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("wrong user name or password"), std::string::npos) << o.err;
        EXPECT_EQ(Json("users list --json")[2]["failed_attempts"], attempt);
    }
    EXPECT_EQ(Audit("user.lock").size(), 1u);
    // Locked: the right password no longer helps, and is not even looked at.
    Outcome o = Sign(run, "reviewed", "rita", Secret("rita"));
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("locked until"), std::string::npos) << o.err;
    EXPECT_EQ(Json("users list --json")[2]["locked"], true);
    // No signature was stored while she was locked.
    EXPECT_TRUE(Json("show --json --run " + run)["signatures"].empty());

    // Enabling clears the count.
    ASSERT_EQ(Kxv("users enable rita --as ann", Secret("ann") + "\n").exitCode, 0);
    EXPECT_EQ(Json("users list --json")[2]["failed_attempts"], 0);
    o = Sign(run, "reviewed", "rita", Secret("rita"));
    EXPECT_EQ(o.exitCode, 0) << o.err;

    // A right password resets the count: four wrong ones do not lock afterwards.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Four failures stay below the five that lock. The reset by ann then clears ray's count.
        Sign(run, "approved", "ray", "wrong");
    }
    ASSERT_EQ(
        Kxv("users passwd ray --as ann", Secret("ann") + "\nnew-secret-1\nnew-secret-1\n").exitCode,
        0);
    EXPECT_EQ(Json("users list --json")[3]["failed_attempts"], 0);
    EXPECT_EQ(Sign(run, "approved", "ray", Secret("ray")).exitCode, 2) << "the old password";
    // The administrator-set password is refused for signing, with a hint to change it; once ray
    // sets his own, signing works.
    o = Sign(run, "approved", "ray", "new-secret-1");
    EXPECT_EQ(o.exitCode, 2) << "a password the administrator set";
    EXPECT_NE(o.err.find("kxv users passwd ray"), std::string::npos) << o.err;
    ASSERT_EQ(Kxv("users passwd ray", "new-secret-1\nray-own-secret\nray-own-secret\n").exitCode,
              0);
    EXPECT_EQ(Sign(run, "approved", "ray", "ray-own-secret").exitCode, 0);
    const json passwd = Audit("user.passwd");
    ASSERT_EQ(passwd.size(), 5u) << passwd;  // AddTeam's own changes, ann's reset, ray's own
    // Index 3 is ann's reset of ray's password, index 4 ray's own change.
    EXPECT_EQ(passwd[3]["object"], "ray");
    EXPECT_EQ(passwd[3]["user"], "ann");
    EXPECT_EQ(passwd[4]["user"], "ray");
}

TEST_F(AccountsCommandTest, SignatureRules) {
    AddTeam();
    AddReadyAccount("val", "Val Reviewer", "reviewer", Secret("val"), "ann", Secret("ann"));
    AddReadyAccount("vic", "Vic Reviewer", "reviewer", Secret("vic"), "ann", Secret("ann"));
    // rita performed the run, so she may never sign it.
    const std::string run = Validate("rita", "");  // a reviewer who performed the run
    ASSERT_EQ(Kxv("users disable val --as ann", Secret("ann") + "\n").exitCode, 0);
    const struct {
        const char* meaning;
        const char* as;
        const char* error;  // nullptr: signed
    } steps[] = {
        {"reviewed", "olga", "only reviewers sign; olga is an operator"},
        {"reviewed", "ann", "only reviewers sign; ann is an administrator"},
        {"reviewed", "rita", "performed run"},
        {"approved", "vic", "needs a review by someone else"},
        {"reviewed", "val", "disabled"},
        {"reviewed", "nobody", "wrong user name or password"},
        {"reviewed", "ray", nullptr},
        {"reviewed", "ray", "already"},
        {"approved", "ray", "needs a review by someone else"},
        {"approved", "vic", nullptr},
    };
    // The steps depend on each other in order. vic's first approval fails for want of a review,
    // val is disabled, "nobody" has no account, ray's review passes once but not twice, ray cannot
    // approve on his own review, and vic's approval then passes.
    for (const auto& step : steps) {
        // Every signer gives his own Secret; "nobody-secret-1" matches no account.
        const Outcome o = Sign(run, step.meaning, step.as, Secret(step.as));
        if (step.error == nullptr) {
            EXPECT_EQ(o.exitCode, 0) << step.as << " " << step.meaning << ": " << o.err;
        } else {
            EXPECT_EQ(o.exitCode, 2) << step.as << " " << step.meaning;
            EXPECT_NE(o.err.find(step.error), std::string::npos)
                << step.as << " " << step.meaning << ": " << o.err;
        }
    }
    const json signatures = Json("show --json --run " + run)["signatures"];
    // Only ray's review and vic's approval are stored, and only they leave run.sign entries.
    ASSERT_EQ(signatures.size(), 2u) << signatures;
    EXPECT_EQ(signatures[0]["full_name"], "Ray Reviewer");
    EXPECT_EQ(signatures[1]["meaning"], "approved");
    const json signed_ = Audit("run.sign");
    ASSERT_EQ(signed_.size(), 2u);
    EXPECT_EQ(signed_[0]["object"], run);
    EXPECT_EQ(signed_[0]["user"], "ray");
}

TEST_F(AccountsCommandTest, ARunChangedAfterSigningShowsItAndIsQueuedAgain) {
    AddTeam();
    const std::string first = Validate("olga", "");
    const std::string second = Validate("olga", "");
    ASSERT_NE(first, second);
    ASSERT_EQ(Kxv("sign --run " + first +
                      " --meaning reviewed --as rita --comment 'All in "
                      "range'",
                  Secret("rita") + "\n")
                  .exitCode,
              0);
    // first is now decided, so the unsigned queue lists only second.
    ASSERT_EQ(Sign(first, "approved", "ray", Secret("ray")).exitCode, 0);
    Outcome queue = Kxv("results --unsigned --json");
    json listed = json::parse(queue.out);
    ASSERT_FALSE(listed.empty());
    for (const json& line : listed) {
        EXPECT_EQ(line["key"], second) << "only the unapproved run";
    }

    Outcome shown = Kxv("show --run " + first);
    EXPECT_NE(shown.out.find("Rita Reviewer \u2014 reviewed \u2014 "), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Comment: All in range"), std::string::npos);
    EXPECT_EQ(shown.out.find("record changed after signing"), std::string::npos);

    // A measured value changed underneath the signatures, with the tool and the key.
    Sql("UPDATE OpticalResults SET DDMedian = DDMedian + 1;");
    shown = Kxv("show --run " + first);
    EXPECT_NE(shown.out.find("reviewed \u2014 "), std::string::npos);
    EXPECT_NE(shown.out.find("record changed after signing"), std::string::npos) << shown.out;
    const json signatures = Json("show --json --run " + first)["signatures"];
    ASSERT_EQ(signatures.size(), 2u);
    for (const json& signature : signatures) {
        EXPECT_EQ(signature["valid"], false);
    }
    EXPECT_EQ(signatures[0]["comment"], "All in range");
    const auto [changedPdf, changedXlsx] = Report(first);
    for (const std::string& text : {changedPdf, changedXlsx}) {
        EXPECT_NE(text.find("record changed after signing"), std::string::npos) << text;
    }
    // No longer approved: back in the review queue.
    listed = json::parse(Kxv("results --unsigned --json").out);
    bool queued = false;
    for (const json& line : listed) {
        queued = queued || line["key"] == first;
    }
    EXPECT_TRUE(queued);
    // A signature moved to another run does not hold there either.
    Sql("UPDATE Signatures SET Run_Date_Time = (SELECT Date_Time FROM ValidationResults ORDER "
        "BY Date_Time DESC LIMIT 1), RunKey = '" +
        second + "';");
    const json moved = Json("show --json --run " + second)["signatures"];
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]["valid"], false);
}

TEST_F(AccountsCommandTest, CfrModeEndToEnd) {
    AddTeam();
    // Only an administrator switches the mode.
    EXPECT_EQ(Kxv("db set cfr on --as rita", Secret("rita") + "\n").exitCode, 2);
    const Outcome on = Kxv("db set cfr on --as ann", Secret("ann") + "\n");
    ASSERT_EQ(on.exitCode, 0) << on.err;
    // Switching on prints a recovery code and leaves one database.setting entry, by ann.
    EXPECT_NE(on.out.find("Recovery code: "), std::string::npos) << on.out;
    const json setting = Audit("database.setting");
    ASSERT_EQ(setting.size(), 1u);
    EXPECT_EQ(setting[0]["user"], "ann");

    // A validation needs an account and its password.
    Outcome o = Kxv("validate --measurements " + Source("examples/reve-high-pass.json") + " --yes");
    // Without --user, and then with a wrong password, the validation is refused before anything is
    // stored.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("CFR mode"), std::string::npos) << o.err;
    o = Kxv(
        "validate --user olga --measurements " + Source("examples/reve-high-pass.json") + " --yes",
        "wrong\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(Kxv("results --json").out, "[]\n") << "nothing was started";
    // The built-in control number has expired: in CFR mode that needs a reason.
    const std::string run = Validate("olga", Secret("olga"), " --reason 'new kit lot on order'");
    ASSERT_FALSE(run.empty());
    // The run carries the account's role as its access level, and CFR on.
    EXPECT_EQ(Sql("SELECT OperatorName, AccessLevel, CFRStatus FROM ValidationResults;"),
              "olga|operator|1\n");

    // Changing commands need an administrator, whose password comes first.
    o = Kxv("controls expire 9999991 2031-01-01");
    // Without --as, and as olga, changing a control is refused; as ann it passes and is audited
    // under her name.
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("administrator"), std::string::npos) << o.err;
    EXPECT_EQ(Kxv("controls expire 9999991 2031-01-01 --as olga", Secret("olga") + "\n").exitCode,
              2);
    o = Kxv("controls expire 9999991 2031-01-01 --as ann", Secret("ann") + "\n");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(Audit("control.expire").back()["user"], "ann");

    // Review and approval.
    ASSERT_EQ(Sign(run, "reviewed", "rita", Secret("rita")).exitCode, 0);
    // "latest" names the newest stored run, here the only run of this test, so ray approves the
    // run rita reviewed.
    ASSERT_EQ(Sign("latest", "approved", "ray", Secret("ray")).exitCode, 0);
    const json signatures = Json("show --json --run " + run)["signatures"];
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[0]["user"], "rita");
    EXPECT_EQ(signatures[0]["valid"], true);
    EXPECT_EQ(signatures[1]["user"], "ray");
    // ray gave no comment, so the JSON holds null rather than "".
    EXPECT_EQ(signatures[1]["comment"], nullptr);
    // The approved run has left the unsigned queue.
    EXPECT_EQ(Kxv("results --unsigned --json").out, "[]\n");
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
    // The report's sign-off block names each signature, in the file and on paper.
    const auto [pdf, xlsx] = Report(run);
    for (const std::string& text : {pdf, xlsx}) {
        EXPECT_NE(text.find("Rita Reviewer \u2014 reviewed \u2014 "), std::string::npos) << text;
        EXPECT_NE(text.find("Ray Reviewer \u2014 approved \u2014 "), std::string::npos) << text;
        EXPECT_EQ(text.find("record changed after signing"), std::string::npos);
    }

    // Off again: everything works as without accounts.
    ASSERT_EQ(Kxv("db set cfr off --as ann", Secret("ann") + "\n").exitCode, 0);
    EXPECT_FALSE(Validate("someone", "").empty());
    EXPECT_EQ(Kxv("controls expire 9999991 none").exitCode, 0);
}

}  // namespace
