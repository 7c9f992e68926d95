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

constexpr char kPassword[] = "accounts-test-key";

class AccountsCommandTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kPassword);
    }

    // ann the administrator, olga the operator, rita and ray the reviewers.
    void AddTeam() {
        ASSERT_EQ(
            Kxv("users add ann --full-name 'Ann Admin' --role administrator", "a1\na1\n").exitCode,
            0);
        for (const char* add : {"olga --full-name 'Olga Operator' --role operator",
                                "rita --full-name 'Rita Reviewer' --role reviewer",
                                "ray --full-name 'Ray Reviewer' --role reviewer"}) {
            const std::string name = std::string(add).substr(0, std::string(add).find(' '));
            const Outcome o = Kxv(std::string("users add ") + add + " --as ann",
                                  "a1\n" + name + "1\n" + name + "1\n");
            ASSERT_EQ(o.exitCode, 0) << o.err;
        }
    }

    // A whole passing validation; in CFR mode by user with password.
    std::string Validate(const std::string& user, const std::string& password,
                         const std::string& more = "") {
        const Outcome o = Kxv("validate --user " + user + " --measurements " +
                                  Source("examples/reve-high-pass.json") + " --yes" + more,
                              password.empty() ? "" : password + "\n");
        EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
        const size_t at = o.out.find("Run key: ");
        return at == std::string::npos ? "" : o.out.substr(at + 9, 20);
    }

    Outcome Sign(const std::string& run, const std::string& meaning, const std::string& as,
                 const std::string& password) {
        return Kxv("sign --run " + run + " --meaning " + meaning + " --as " + as, password + "\n");
    }

    json Json(const std::string& args) {
        const Outcome o = Kxv(args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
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
        const std::string xlsx =
            "/usr/bin/python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
            "print(''.join(z.read(n).decode() for n in z.namelist() if n.startswith('xl/')))\" " +
            Scratch("r.xlsx") + " >" + Scratch("x.txt");
        EXPECT_EQ(std::system(pdf.c_str()), 0);
        EXPECT_EQ(std::system(xlsx.c_str()), 0);
        return {kxv::test::ReadAll(m_scratch / "r.txt"), kxv::test::ReadAll(m_scratch / "x.txt")};
    }

    json Audit(const std::string& prefix) { return Json("audit list --json --action " + prefix); }

    std::string Sql(const std::string& statements) {
        return Sqlcipher(Scratch("validation.mdb"), kPassword, statements);
    }
};

TEST_F(AccountsCommandTest, AccountRules) {
    // The first account is an administrator, and no password is read before that is known.
    Outcome o = Kxv("users add olga --full-name 'Olga Operator' --role operator", "o1\no1\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("first account must be an administrator"), std::string::npos) << o.err;
    o = Kxv("users add ann --full-name 'Ann Admin' --role administrator", "a1\na2\n");
    EXPECT_EQ(o.exitCode, 2) << "differing confirmation";
    AddTeam();
    // Once one exists, changes need an administrator's password, given first.
    const struct {
        std::string args;
        std::string input;
        const char* error;
    } refused[] = {
        {"users add bob --full-name Bob --role operator", "b1\nb1\n", "--as"},
        {"users add bob --full-name Bob --role operator --as olga", "olga1\nb1\nb1\n",
         "not an administrator"},
        {"users add bob --full-name Bob --role operator --as ann", "wrong\nb1\nb1\n",
         "wrong password"},
        {"users add OLGA --full-name 'Other Olga' --role operator --as ann", "a1\nx1\nx1\n",
         "never reused"},
        {"users add bob --full-name Bob --role superuser --as ann", "a1\nb1\nb1\n", "--role"},
        {"users disable ann --as ann", "a1\n", "last usable administrator"},
    };
    for (const auto& c : refused) {
        o = Kxv(c.args, c.input);
        EXPECT_EQ(o.exitCode, 2) << c.args;
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.args << ": " << o.err;
    }
    // A disabled account's name stays taken.
    ASSERT_EQ(Kxv("users disable ray --as ann", "a1\n").exitCode, 0);
    o = Kxv("users add ray --full-name 'New Ray' --role reviewer --as ann", "a1\nx1\nx1\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("never reused"), std::string::npos) << o.err;

    const json accounts = Json("users list --json");
    ASSERT_EQ(accounts.size(), 4u) << accounts;
    EXPECT_EQ(accounts[0]["role"], "administrator");
    EXPECT_EQ(accounts[3]["user"], "ray");
    EXPECT_EQ(accounts[3]["active"], false);
    // One entry per change, none for the refused ones; the hashes never leave the table.
    const json added = Audit("user.add");
    ASSERT_EQ(added.size(), 4u) << added;
    EXPECT_EQ(added[1]["object"], "olga");
    EXPECT_EQ(added[1]["user"], "ann");
    EXPECT_EQ(added[1]["new"]["role"], "operator");
    EXPECT_EQ(Audit("user.disable").size(), 1u);
    EXPECT_EQ(Audit("user.disable")[0]["object"], "ray");
    EXPECT_EQ(Kxv("audit list --json").out.find("pbkdf2"), std::string::npos);
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

TEST_F(AccountsCommandTest, FiveWrongPasswordsLockUntilAnAdministratorEnables) {
    AddTeam();
    const std::string run = Validate("olga", "");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const Outcome o = Sign(run, "reviewed", "rita", "wrong");
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("wrong password"), std::string::npos) << o.err;
        EXPECT_EQ(Json("users list --json")[2]["failed_attempts"], attempt);
    }
    EXPECT_EQ(Audit("user.lock").size(), 1u);
    // Locked: the right password no longer helps, and is not even looked at.
    Outcome o = Sign(run, "reviewed", "rita", "rita1");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("locked"), std::string::npos) << o.err;
    EXPECT_EQ(Json("users list --json")[2]["locked"], true);
    EXPECT_TRUE(Json("show --json --run " + run)["signatures"].empty());

    ASSERT_EQ(Kxv("users enable rita --as ann", "a1\n").exitCode, 0);
    EXPECT_EQ(Json("users list --json")[2]["failed_attempts"], 0);
    o = Sign(run, "reviewed", "rita", "rita1");
    EXPECT_EQ(o.exitCode, 0) << o.err;

    // A right password resets the count: four wrong ones do not lock afterwards.
    for (int attempt = 0; attempt < 4; ++attempt) {
        Sign(run, "approved", "ann", "wrong");
    }
    ASSERT_EQ(Kxv("users passwd ray --as ann", "a1\nnew\nnew\n").exitCode, 0);
    EXPECT_EQ(Json("users list --json")[0]["failed_attempts"], 0);
    EXPECT_EQ(Sign(run, "approved", "ray", "ray1").exitCode, 2) << "the old password";
    EXPECT_EQ(Sign(run, "approved", "ray", "new").exitCode, 0);
    ASSERT_EQ(Audit("user.passwd").size(), 1u);
    EXPECT_EQ(Audit("user.passwd")[0]["object"], "ray");
}

TEST_F(AccountsCommandTest, SignatureRules) {
    AddTeam();
    ASSERT_EQ(
        Kxv("users add val --full-name 'Val Reviewer' --role reviewer --as ann", "a1\nv1\nv1\n")
            .exitCode,
        0);
    ASSERT_EQ(
        Kxv("users add vic --full-name 'Vic Reviewer' --role reviewer --as ann", "a1\nvi1\nvi1\n")
            .exitCode,
        0);
    const std::string run = Validate("rita", "");  // a reviewer who performed the run
    ASSERT_EQ(Kxv("users disable val --as ann", "a1\n").exitCode, 0);
    const struct {
        const char* meaning;
        const char* as;
        const char* password;
        const char* error;  // nullptr: signed
    } steps[] = {
        {"reviewed", "olga", "olga1", "only reviewers sign"},
        {"reviewed", "ann", "a1", "only reviewers sign"},
        {"reviewed", "rita", "rita1", "performed run"},
        {"approved", "vic", "vi1", "needs a review by someone else"},
        {"reviewed", "val", "v1", "disabled"},
        {"reviewed", "nobody", "x", "no account"},
        {"reviewed", "ray", "ray1", nullptr},
        {"reviewed", "ray", "ray1", "already"},
        {"approved", "ray", "ray1", "needs a review by someone else"},
        {"approved", "vic", "vi1", nullptr},
    };
    for (const auto& step : steps) {
        const Outcome o = Sign(run, step.meaning, step.as, step.password);
        if (step.error == nullptr) {
            EXPECT_EQ(o.exitCode, 0) << step.as << " " << step.meaning << ": " << o.err;
        } else {
            EXPECT_EQ(o.exitCode, 2) << step.as << " " << step.meaning;
            EXPECT_NE(o.err.find(step.error), std::string::npos)
                << step.as << " " << step.meaning << ": " << o.err;
        }
    }
    const json signatures = Json("show --json --run " + run)["signatures"];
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
                  "rita1\n")
                  .exitCode,
              0);
    ASSERT_EQ(Sign(first, "approved", "ray", "ray1").exitCode, 0);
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
    EXPECT_EQ(Kxv("db set cfr on --as rita", "rita1\n").exitCode, 2);
    ASSERT_EQ(Kxv("db set cfr on --as ann", "a1\n").exitCode, 0);
    const json setting = Audit("database.setting");
    ASSERT_EQ(setting.size(), 1u);
    EXPECT_EQ(setting[0]["user"], "ann");

    // A validation needs an account and its password.
    Outcome o = Kxv("validate --measurements " + Source("examples/reve-high-pass.json") + " --yes");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("CFR mode"), std::string::npos) << o.err;
    o = Kxv(
        "validate --user olga --measurements " + Source("examples/reve-high-pass.json") + " --yes",
        "wrong\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(Kxv("results --json").out, "[]\n") << "nothing was started";
    // The built-in control number has expired: in CFR mode that needs a reason.
    const std::string run = Validate("olga", "olga1", " --reason 'new kit lot on order'");
    ASSERT_FALSE(run.empty());
    // The run carries the account's role as its access level, and CFR on.
    EXPECT_EQ(Sql("SELECT OperatorName, AccessLevel, CFRStatus FROM ValidationResults;"),
              "olga|operator|1\n");

    // Changing commands need an administrator, whose password comes first.
    o = Kxv("controls expire 9999991 2031-01-01");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("administrator"), std::string::npos) << o.err;
    EXPECT_EQ(Kxv("controls expire 9999991 2031-01-01 --as olga", "olga1\n").exitCode, 2);
    o = Kxv("controls expire 9999991 2031-01-01 --as ann", "a1\n");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(Audit("control.expire").back()["user"], "ann");

    // Review and approval.
    ASSERT_EQ(Sign(run, "reviewed", "rita", "rita1").exitCode, 0);
    ASSERT_EQ(Sign("latest", "approved", "ray", "ray1").exitCode, 0);
    const json signatures = Json("show --json --run " + run)["signatures"];
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(signatures[0]["user"], "rita");
    EXPECT_EQ(signatures[0]["valid"], true);
    EXPECT_EQ(signatures[1]["user"], "ray");
    EXPECT_EQ(signatures[1]["comment"], nullptr);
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
    ASSERT_EQ(Kxv("db set cfr off --as ann", "a1\n").exitCode, 0);
    EXPECT_FALSE(Validate("someone", "").empty());
    EXPECT_EQ(Kxv("controls expire 9999991 none").exitCode, 0);
}

}  // namespace
