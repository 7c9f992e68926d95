// From a kit maker's control kit database to an instrument: signed final control numbers
// imported into a fresh validation database and used for a validation without the expiry
// question; a final record changed after signing with the sqlcipher tool is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "kitutility/ControlKitDatabase.h"
#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

using nlohmann::json;

constexpr char kAdd[] = "add-Secret_1";
constexpr char kFinal[] = "final-Secret_2";
constexpr char kExpiredQuestion[] =
    "Expiration date for the selected control number is either expired or not valid.";

class KitImportTest : public KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        unsetenv("KXV_KIT_DB");
        unsetenv("KXV_KIT_SIGNING_KEY");
        setenv("XDG_CONFIG_HOME", (m_scratch / "config").c_str(), 1);
        m_kit = Scratch("kit.mdb");
        Step("kit keygen --private " + Scratch("maker.key") + " --public " + Scratch("maker.pub"));
        Step("kit init --kit-db " + m_kit,
             std::string(kAdd) + "\n" + kAdd + "\n" + kFinal + "\n" + kFinal + "\n");
        // K-1 and K-3 final and signed, K-2 a draft.
        for (const char* number : {"K-1", "K-2", "K-3"}) {
            Step(std::string("kit add --number ") + number +
                     " --spec RevE --expires 2099-06-30 --author Ann --kit-db " + m_kit,
                 std::string(kAdd) + "\n");
        }
        for (const char* number : {"K-1", "K-3"}) {
            Step(std::string("kit finalize ") + number + " --approved-by Cy --signing-key " +
                     Scratch("maker.key") + " --kit-db " + m_kit,
                 std::string(kFinal) + "\n");
        }
    }

    void Step(const std::string& args, const std::string& input = "") const {
        const Outcome o = Kxv(args, input);
        ASSERT_EQ(o.exitCode, 0) << args << "\n" << o.err;
    }

    Outcome Import(const std::string& db, const std::string& more = "") const {
        return Kxv("controls import " + m_kit + " --db " + Scratch(db) + more);
    }

    std::string m_kit;
};

TEST_F(KitImportTest, SignedFinalsReachTheInstrumentAndValidateWithoutTheExpiryQuestion) {
    Outcome o = Import("validation.mdb", " --json --trust " + Scratch("maker.pub"));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json report = json::parse(o.out);
    ASSERT_EQ(report["added"].size(), 2u) << o.out;
    EXPECT_EQ(report["added"][0]["control_number"], "K-1");
    EXPECT_EQ(report["added"][0]["expiration"], "2099-06-30");
    EXPECT_EQ(report["added"][1]["control_number"], "K-3");
    EXPECT_TRUE(report["refused"].empty());

    const json list =
        json::parse(Kxv("controls list --json --db " + Scratch("validation.mdb")).out);
    bool seen = false;
    for (const json& entry : list) {
        EXPECT_NE(entry["control_number"], "K-2");  // drafts never travel
        if (entry["control_number"] == "K-1") {
            seen = true;
            EXPECT_EQ(entry["specification"], "RevE");
            EXPECT_EQ(entry["active"], true);
        }
    }
    EXPECT_TRUE(seen);
    // Each number taken is recorded with the kit file it came from.
    const json imported = json::parse(
        Kxv("audit list --json --action control.import --db " + Scratch("validation.mdb")).out);
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[0]["object"], "K-1");
    EXPECT_EQ(imported[0]["new"]["source"], (m_scratch / "kit.mdb").string());
    EXPECT_EQ(imported[1]["object"], "K-3");

    // Imported again (the trusted key now from the configuration folder): nothing to add.
    std::filesystem::create_directories(m_scratch / "config/kxvalidation/trusted-kit-keys");
    std::filesystem::copy_file(m_scratch / "maker.pub",
                               m_scratch / "config/kxvalidation/trusted-kit-keys/maker.pub");
    o = Import("validation.mdb");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.out.find("skipped K-1: exists already"), std::string::npos) << o.out;
    EXPECT_EQ(
        json::parse(
            Kxv("audit list --json --action control.import --db " + Scratch("validation.mdb")).out)
            .size(),
        2u);  // nothing taken, nothing recorded

    // No --yes: a question would be answered No from the empty input and stop the run.
    o = Kxv("validate --control K-1 --measurements " + Source("examples/reve-high-pass.json") +
            " --db " + Scratch("validation.mdb"));
    EXPECT_EQ(o.exitCode, 0) << o.err << o.out;
    EXPECT_EQ(o.out.find(kExpiredQuestion), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Validation passed."), std::string::npos) << o.out;
}

TEST_F(KitImportTest, RecordsChangedAfterSigningOrWithoutTrustAreRefused) {
    // The file key is a published default: anyone can change a final record with it.
    const std::string sql = "PRAGMA key='" + kxv::kit::GetControlKitDatabasePassword().str() +
                            "'; UPDATE ControlNumber SET Expiration_Date=Expiration_Date+3650 "
                            "WHERE Control_Number='K-3';";
    ASSERT_EQ(std::system(("sqlcipher " + m_kit + " \"" + sql + "\" >/dev/null").c_str()), 0);

    Outcome o = Import("validation.mdb", " --trust " + Scratch("maker.pub"));
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_EQ(o.err,
              "kxv: refused K-3: its signature does not verify with a trusted key (changed after "
              "signing, or signed by an untrusted key)\n");
    EXPECT_NE(o.out.find("added K-1 (RevE, expires 2099-06-30, active)"), std::string::npos)
        << o.out;
    EXPECT_EQ(Kxv("controls list --db " + Scratch("validation.mdb")).out.find("K-3"),
              std::string::npos);

    // Another maker's key trusts nothing of this kit; no key at all is bad input.
    Step("kit keygen --private " + Scratch("other.key") + " --public " + Scratch("other.pub"));
    o = Import("other.mdb", " --json --trust " + Scratch("other.pub"));
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(json::parse(o.out)["refused"].size(), 2u);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
    o = Import("third.mdb");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("no trusted kit key"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kxv::test
