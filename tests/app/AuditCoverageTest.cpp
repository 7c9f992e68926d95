// The audit trail covers every record it guards: records changed or inserted behind kxv's back
// with the sqlcipher tool, where no entry was written with them, are named by audit verify and
// db check; an untouched database verifies clean, and a trail that does not cover its records
// yet gets them recorded by an upgrade.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/types/COleDateTime.h"
#include "stores/AuditTrail.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;

// The key of the scratch database, passed to both kxv and the sqlcipher tool.
constexpr char kPassword[] = "coverage-Secret_1";

class AuditCoverageTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The commands below pass no --db and rely on this call to reach the scratch database with
        // kPassword.
        UseScratchDatabase(kPassword);
    }

    // Accounts, the CFR setting, a control number, a run reviewed and approved; returns the
    // run's key.
    std::string MakeDatabase() {
        // Runs a command with the given standard input, records a failure on a nonzero exit, and
        // returns the outcome so its output can be read.
        const auto run = [this](const std::string& args, const std::string& input) {
            const Outcome o = Kxv(args, input);
            EXPECT_EQ(o.exitCode, 0) << args << ": " << o.out << o.err;
            return o;
        };
        // Ann is created first; the other accounts are created with her name and password.
        AddReadyAccount("ann", "Ann Admin", "administrator", "ann-secret-1");
        AddReadyAccount("olga", "Olga Operator", "operator", "olga-secret-1", "ann",
                        "ann-secret-1");
        AddReadyAccount("rita", "Rita Reviewer", "reviewer", "rita-secret-1", "ann",
                        "ann-secret-1");
        AddReadyAccount("ray", "Ray Reviewer", "reviewer", "ray-secret-1", "ann", "ann-secret-1");
        run("controls add 4711 --spec RevE --expires 2030-01-01", "");
        run("controls expire 4711 2031-02-03", "");
        run("controls rename 4711 4712", "");
        const Outcome validated = run("validate --user olga --control 4712 --yes --measurements " +
                                          Source("examples/reve-high-pass.json"),
                                      "");
        // The key is the 20 characters after "Run key: ", which is 9 characters long, so it starts
        // at at + 9.
        const size_t at = validated.out.find("Run key: ");
        EXPECT_NE(at, std::string::npos) << validated.out;
        // An empty key when the marker is missing; both tests assert that the key is not empty.
        const std::string key = at == std::string::npos ? "" : validated.out.substr(at + 9, 20);
        run("controls rename 4712 4713", "");  // the run's control number changes with it
        run("sign --run " + key + " --meaning reviewed --as rita", "rita-secret-1\n");
        run("sign --run " + key + " --meaning approved --as ray", "ray-secret-1\n");
        // A wrong password is counted on the account.
        EXPECT_EQ(Kxv("sign --run " + key + " --meaning approved --as rita", "wrong\n").exitCode,
                  2);
        // CFR mode is turned on last, so the setup commands above run without it.
        run("db set cfr on --as ann", "ann-secret-1\n");
        return key;
    }
};

TEST_F(AuditCoverageTest, VerifyAndCheckNameEveryRecordChangedBehindTheTrail) {
    const std::string key = MakeDatabase();
    ASSERT_FALSE(key.empty());
    // The finished database must verify and check clean before any case tampers with it.
    const Outcome clean = Kxv("audit verify");
    ASSERT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    ASSERT_EQ(Kxv("db check").exitCode, 0);
    // Each case restores this copy, so the edits do not add up.
    std::filesystem::copy_file(m_scratch / "validation.mdb", m_scratch / "pristine.mdb");

    // A run of its own, at a time no run has.
    const std::string other = kxv::audit::RunKey(COleDateTime(46000.5));
    const struct {
        const char* what;
        std::string sql;
        std::string named;
    } cases[] = {
        {"a run inserted with no entries",
         "CREATE TEMP TABLE Run AS SELECT * FROM ValidationResults;"
         "UPDATE Run SET Date_Time = 46000.5;"
         "INSERT INTO ValidationResults SELECT * FROM Run;",
         "run " + other + " has no entry in the audit trail"},
        {"a run's operator edited", "UPDATE ValidationResults SET OperatorName = 'rita';",
         "run " + key + " (entry "},
        {"a run's serial number edited", "UPDATE ValidationResults SET SerialNumber = 'SN-X';",
         "run " + key + " (entry "},
        {"a run's specification edited", "UPDATE ValidationResults SET Specification = 'RevF';",
         "run " + key + " (entry "},
        {"a run's CFR flag edited", "UPDATE ValidationResults SET CFRStatus = 1 - CFRStatus;",
         "run " + key + " (entry "},
        {"a Signatures row inserted with no run.sign entry",
         "INSERT INTO Signatures(RunKey, Run_Date_Time, UserName, FullName, Meaning, Date_Time, "
         "Comment, RecordSha256) SELECT RunKey, Run_Date_Time, 'olga', 'Olga Operator', "
         "'approved', Date_Time, NULL, RecordSha256 FROM Signatures WHERE Seq = 1;",
         "signature 3 of run " + key + " has no entry in the audit trail"},
        {"an account's role changed",
         "UPDATE Accounts SET Role = 'administrator' WHERE UserName = 'olga';",
         "account olga (entry "},
        {"an account's lock lifted", "UPDATE Accounts SET FailedAttempts = 0;",
         "account rita (entry "},
        {"an account inserted",
         "INSERT INTO Accounts(UserName, FullName, Role, PasswordHash, Active, FailedAttempts, "
         "Created) SELECT 'eve', FullName, Role, PasswordHash, Active, FailedAttempts, Created "
         "FROM Accounts WHERE UserName = 'ann';",
         "account eve has no entry in the audit trail"},
        {"a setting changed", "UPDATE DatabaseSettings SET Value = 'off' WHERE Name = 'cfr';",
         "setting cfr (entry "},
        {"a control number's row changed",
         "UPDATE NewControlKitTbl SET State = 1 - State WHERE ControlNumber = '4713';",
         "control number 4713 (entry "},
        {"a control number deleted",
         "DELETE FROM NewControlKitTbl WHERE ControlNumber = '4713';"
         "UPDATE ValidationResults SET ControlNumber = '9999991';",
         "control number 4713 (entry "},
    };
    // Each case edits the table directly, with no audit entry, and expects both verify and db
    // check to exit 3 and name the record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // copy_file fails if the target exists, hence the remove first.
        std::filesystem::remove(m_scratch / "validation.mdb");
        std::filesystem::copy_file(m_scratch / "pristine.mdb", m_scratch / "validation.mdb");
        Sqlcipher(Scratch("validation.mdb"), kPassword, c.sql);
        const Outcome verify = Kxv("audit verify");
        EXPECT_EQ(verify.exitCode, 3) << verify.out << verify.err;
        // Here verify names the record on standard output.
        EXPECT_NE(verify.out.find(c.named), std::string::npos) << verify.out;
        const Outcome check = Kxv("db check");
        EXPECT_EQ(check.exitCode, 3) << check.out << check.err;
        EXPECT_NE(check.out.find("audit trail: " + c.named), std::string::npos) << check.out;
    }
}

TEST_F(AuditCoverageTest, ATrailThatDoesNotCoverItsRecordsIsUpgradedToCoverThem) {
    const std::string key = MakeDatabase();
    ASSERT_FALSE(key.empty());
    // A trail that records changes but not the records themselves: an empty one.
    Sqlcipher(Scratch("validation.mdb"), kPassword, "DELETE FROM AuditTrail;");
    const Outcome before = Kxv("audit verify");
    EXPECT_EQ(before.exitCode, 3) << before.out;
    EXPECT_NE(before.err.find("an upgrade of the database records them"), std::string::npos)
        << before.err;
    // With CFR mode on, the upgrade needs an administrator sign-in, read here from standard input.
    const Outcome upgraded = Kxv("db upgrade --as ann", "ann-secret-1\n");  // CFR mode is on
    ASSERT_EQ(upgraded.exitCode, 0) << upgraded.err;
    EXPECT_NE(upgraded.out.find("was upgraded"), std::string::npos) << upgraded.out;
    const Outcome after = Kxv("audit verify");
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_EQ(Kxv("db check").exitCode, 0);
    // After the upgrade, the run's key appears among the objects of the record.baseline entries.
    EXPECT_NE(Kxv("audit list --object " + key).out.find("record.baseline"), std::string::npos);
    // A second upgrade finds nothing to record.
    EXPECT_NE(Kxv("db upgrade --as ann", "ann-secret-1\n").out.find("is up to date"),
              std::string::npos);
    // From then on a record changed behind the trail shows again.
    Sqlcipher(Scratch("validation.mdb"), kPassword,
              "UPDATE ValidationResults SET OperatorName = 'rita';");
    // Once the baselines exist, a change made behind kxv's back is named again, as in the other
    // test.
    const Outcome changed = Kxv("audit verify");
    EXPECT_EQ(changed.exitCode, 3);
    EXPECT_NE(changed.out.find("run " + key + " (entry "), std::string::npos) << changed.out;
}

}  // namespace
