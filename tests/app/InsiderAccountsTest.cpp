// Accounts against insiders, through the kxv program: an administrator who would act as
// someone else, passwords nobody chose for themselves, a lockout that would shut the
// administrators out for good, and sign-in failures that would leave no trace.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

constexpr char kKey[] = "insider-test-key";
const std::string kAdam = "adam-secret-1\n";
const std::string kRita = "rita-secret-1\n";
const std::string kOscar = "oscar-secret-1\n";

class InsiderAccountsTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase(kKey);
    }

    // adam the administrator, rita the reviewer, oscar the operator, each with a password of
    // their own; CFR mode on, and a run of oscar's. Keeps the recovery code shown.
    void SetUpLab() {
        AddReadyAccount("adam", "Adam Admin", "administrator", "adam-secret-1");
        AddReadyAccount("rita", "Rita Reviewer", "reviewer", "rita-secret-1", "adam",
                        "adam-secret-1");
        AddReadyAccount("oscar", "Oscar Operator", "operator", "oscar-secret-1", "adam",
                        "adam-secret-1");
        const Outcome on = Kxv("db set cfr on --as adam", kAdam);
        ASSERT_EQ(on.exitCode, 0) << on.err;
        const size_t at = on.out.find("Recovery code: ");
        ASSERT_NE(at, std::string::npos) << on.out;
        m_code = on.out.substr(at + 15, 24);
        ASSERT_EQ(Validate("oscar", kOscar).exitCode, 0);
    }

    // A run on the built-in control number, which has expired: in CFR mode with a reason.
    Outcome Validate(const std::string& user, const std::string& input) const {
        return Kxv("validate --user " + user + " --measurements " +
                       Source("examples/reve-high-pass.json") +
                       " --yes --reason 'new kit lot on order'",
                   input);
    }

    json Audit(const std::string& action) const {
        const Outcome o = Kxv("audit list --json --action " + action);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return json::parse(o.out, nullptr, false);
    }

    void LockAdam() const {
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_EQ(Kxv("db set cfr off --as adam", "x\n").exitCode, 2);
        }
    }

    std::filesystem::path Database() const { return m_scratch / "validation.mdb"; }

    std::string m_code;
};

struct Step {
    std::string args;   // kxv's arguments; empty: sql instead
    std::string input;  // standard input, or the SQL run with the database's key
};

// Each insider case on a lab of its own: what is done first, what is then tried, and what
// must result: the exit code, a text of its error or output, and the audit entry it leaves.
TEST_F(InsiderAccountsTest, InsiderCases) {
    SetUpLab();
    const std::filesystem::path lab = m_scratch / "lab.mdb";
    std::filesystem::copy_file(Database(), lab);
    const std::string temporary = "given-by-adam\n";
    const struct {
        const char* what;
        std::vector<Step> before;
        Step tried;
        int exitCode;
        const char* text;
        const char* action;  // the entry tried must leave (its object: the account); nullptr: none
        const char* object;
    } cases[] = {
        {"an administrator resets a reviewer's password and signs as her",
         {{"users passwd rita --as adam", kAdam + temporary + temporary}},
         {"sign --run latest --meaning reviewed --as rita", temporary},
         2,
         "set your own first (kxv users passwd rita)",
         nullptr,
         nullptr},
        {"an administrator resets an operator's password and validates as him",
         {{"users passwd oscar --as adam", kAdam + temporary + temporary}},
         {"validate --user oscar --measurements " + Source("examples/reve-high-pass.json") +
              " --yes --reason 'new kit lot on order'",
          temporary},
         2,
         "set your own first (kxv users passwd oscar)",
         nullptr,
         nullptr},
        {"an administrator adds a second account with his own full name",
         {},
         {"users add adam2 --full-name ' adam ADMIN ' --role reviewer --as adam",
          kAdam + "second-identity\nsecond-identity\n"},
         2,
         "one person has one account",
         nullptr,
         nullptr},
        {"an administrator signs",
         {},
         {"sign --run latest --meaning reviewed --as adam", kAdam},
         2,
         "only reviewers sign; adam is an administrator",
         nullptr,
         nullptr},
        {"a user changes his own password",
         {},
         {"users passwd oscar", kOscar + "oscar-own-new\noscar-own-new\n"},
         0,
         "New password set for oscar",
         "user.passwd",
         "oscar"},
        {"a user validates with the password he set himself",
         {{"users passwd oscar", kOscar + "oscar-own-new\noscar-own-new\n"}},
         {"validate --user oscar --measurements " + Source("examples/reve-high-pass.json") +
              " --yes --reason 'new kit lot on order'",
          "oscar-own-new\n"},
         0,
         "Run key: ",
         nullptr,
         nullptr},
        {"a one-letter password",
         {},
         {"users passwd oscar", kOscar + "a\na\n"},
         2,
         "at least 10 characters",
         nullptr,
         nullptr},
        {"the user name as password",
         {{"db set password-min-length 5 --as adam", kAdam}},
         {"users passwd oscar", kOscar + "OSCAR\nOSCAR\n"},
         2,
         "must not be the user name",
         nullptr,
         nullptr},
        {"a password used before",
         {{"users passwd oscar", kOscar + "oscar-second\noscar-second\n"}},
         {"users passwd oscar", "oscar-second\n" + kOscar + kOscar},
         2,
         "differ from the last 5",
         nullptr,
         nullptr},
        {"a password older than the maximum age",
         {{"",
           "UPDATE Accounts SET PasswordSet = '2020-01-01T00:00:00.000Z' WHERE UserName = "
           "'rita';"}},
         {"sign --run latest --meaning reviewed --as rita", kRita},
         2,
         "older than 180 days",
         nullptr,
         nullptr},
        {"five wrong passwords of the last administrator, then the right one",
         {{"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"}},
         {"users add zed --full-name Zed --role operator --as adam", kAdam},
         2,
         "locked until",
         "user.signin.refused",
         "adam"},
        {"the locked last administrator frees himself with the recovery code",
         {{"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"},
          {"db set cfr off --as adam", "x\n"}},
         {"users unlock adam --recovery-code", "RECOVERY\n"},
         0,
         "Unlocked adam",
         "recovery.used",
         "recovery-code"},
        {"one wrong password",
         {},
         {"db set cfr off --as adam", "x\n"},
         2,
         "wrong user name or password",
         "user.signin.failed",
         "adam"},
        {"a name that is no account",
         {},
         {"db set cfr off --as mallory", "x\n"},
         2,
         "wrong user name or password",
         "user.signin.failed",
         "mallory"},
        {"a signature with a wrong password",
         {},
         {"sign --run latest --meaning reviewed --as rita", "x\n"},
         2,
         "wrong user name or password",
         "user.signin.failed",
         "rita"},
        {"an operator ends a lock",
         {},
         {"users unlock rita --as oscar", kOscar},
         2,
         "not an administrator",
         nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(lab, Database(),
                                   std::filesystem::copy_options::overwrite_existing);
        for (const Step& step : c.before) {
            if (step.args.empty()) {
                Sqlcipher(Scratch("validation.mdb"), kKey, step.input);
            } else {
                Kxv(step.args, step.input);
            }
        }
        std::string input = c.tried.input;
        if (input == "RECOVERY\n") {
            input = m_code + "\n";
        }
        const size_t entries = c.action ? Audit(c.action).size() : 0;
        const Outcome o = Kxv(c.tried.args, input);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(c.text), std::string::npos) << o.out << o.err;
        if (c.action) {
            const json after = Audit(c.action);
            ASSERT_EQ(after.size(), entries + 1) << after;
            EXPECT_EQ(after.back()["object"], c.object) << after.back();
        }
    }
}

// Five wrong passwords lock an account for lockout-seconds; the right one is refused while it
// waits; a wrong one after the wait locks it for twice as long; every step is in the trail.
TEST_F(InsiderAccountsTest, LockoutWaitsAndDoubles) {
    SetUpLab();
    ASSERT_EQ(Kxv("db set lockout-seconds 2 --as adam", kAdam).exitCode, 0);
    const std::string sign = "sign --run latest --meaning reviewed --as rita";
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(Kxv(sign, "x\n").exitCode, 2);
    }
    Outcome o = Kxv(sign, kRita);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("the account rita is locked until "), std::string::npos) << o.err;
    const json listed = json::parse(Kxv("users list --json").out);
    EXPECT_TRUE(listed[1]["locked_until"].is_string()) << listed;

    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    o = Kxv(sign, "x\n");  // after the wait: locked again, for 4 seconds
    EXPECT_NE(o.err.find("locked until"), std::string::npos) << o.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    o = Kxv(sign, kRita);
    EXPECT_EQ(o.exitCode, 2) << "the wait was doubled";
    EXPECT_NE(o.err.find("locked until"), std::string::npos) << o.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    o = Kxv(sign, kRita);
    EXPECT_EQ(o.exitCode, 0) << o.err;

    const std::pair<const char*, size_t> trail[] = {{"user.signin.failed", 4},
                                                    {"user.lock", 2},
                                                    {"user.signin.refused", 2},
                                                    {"user.signin.reset", 1},
                                                    {"run.sign", 1}};
    for (const auto& [action, count] : trail) {
        const json entries = Audit(action);
        EXPECT_EQ(entries.size(), count) << action << entries;
        for (const json& entry : entries) {
            EXPECT_EQ(entry["object"],
                      action == std::string("run.sign") ? entry["object"] : json("rita"));
        }
    }
}

// The recovery code frees a locked administrator once; a new one replaces it; each use is in
// the trail, and the code never is.
// Whether a new password is temporary is the account's to know: another account's reset is, one's
// own change is not, whatever the letter case of the names given.
TEST_F(InsiderAccountsTest, OnlyAResetByAnotherAccountIsCalledTemporary) {
    SetUpLab();
    const Outcome own =
        Kxv("users passwd ADAM --as adam", kAdam + "adam-own-new-1\nadam-own-new-1\n");
    EXPECT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(own.out.find("temporary"), std::string::npos) << own.out;
    const Outcome reset =
        Kxv("users passwd RITA --as adam", "adam-own-new-1\ngiven-by-adam\ngiven-by-adam\n");
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_NE(reset.out.find("It is temporary"), std::string::npos) << reset.out;
}

TEST_F(InsiderAccountsTest, RecoveryCodeFreesAnAdministratorOnce) {
    SetUpLab();
    LockAdam();
    const std::string unlock = "users unlock adam --recovery-code";
    Outcome o = Kxv(unlock, "AAAA-BBBB-CCCC-DDDD-EEEE\n");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("wrong or spent"), std::string::npos) << o.err;
    EXPECT_NE(Kxv("users list").out.find("locked until"), std::string::npos);
    o = Kxv(unlock, m_code + "\n");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    ASSERT_EQ(Kxv("db set lockout-seconds 900 --as adam", kAdam).exitCode, 0) << "adam acts";

    o = Kxv("users recovery-code --as adam", kAdam);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const size_t at = o.out.find("Recovery code: ");
    ASSERT_NE(at, std::string::npos) << o.out;
    const std::string second = o.out.substr(at + 15, 24);
    ASSERT_NE(second, m_code);
    LockAdam();
    o = Kxv(unlock, m_code + "\n");
    EXPECT_EQ(o.exitCode, 2) << "spent";
    EXPECT_NE(o.err.find("wrong or spent"), std::string::npos) << o.err;
    std::string typed = second;  // in small letters, as someone may type it
    for (char& c : typed) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(Kxv(unlock, typed + "\n").exitCode, 0);
    EXPECT_EQ(Kxv(unlock, second + "\n").exitCode, 2) << "spent";

    EXPECT_EQ(Audit("recovery.refused").size(), 3u);
    EXPECT_EQ(Audit("recovery.used").size(), 2u);
    EXPECT_EQ(Audit("recovery.make").size(), 2u);
    EXPECT_EQ(Audit("user.unlock").size(), 2u);
    const std::string trail = Kxv("audit list --json").out;
    EXPECT_EQ(trail.find(m_code), std::string::npos);
    EXPECT_EQ(trail.find(second), std::string::npos);
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

}  // namespace
