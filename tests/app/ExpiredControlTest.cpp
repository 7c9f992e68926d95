// An expired control number through the kxv program: in CFR mode a run with one goes on only
// with a reason, kept in the audit trail, and the verdict, show and the report mark it; outside
// CFR mode everything stays as it was. controls list says which numbers have expired or expire
// soon.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "datamanager/CKXVDataManager.h"
#include "platform/excel/XlsxPackage.h"
#include "stores/Accounts.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

constexpr char kMark[] = "Control number expired on 2008-10-15";

class ExpiredControlTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        UseScratchDatabase("expired-control-key");
    }

    // A lab in CFR mode: an administrator, an operator, and a control number that is good for
    // years beside the built-in 9999991, which expired on 2008-10-15.
    void SetUpCfrLab() {
        AddReadyAccount("ann", "Ann Admin", "administrator", "ann-secret-1");
        AddReadyAccount("olga", "Olga Operator", "operator", "olga-secret-1", "ann",
                        "ann-secret-1");
        ASSERT_EQ(
            Kxv("controls add 4242 --spec RevE --expires 2099-01-01 --as ann", "ann-secret-1\n")
                .exitCode,
            0);
        ASSERT_EQ(Kxv("db set cfr on --as ann", "ann-secret-1\n").exitCode, 0);
    }

    static std::string Example(const char* name) {
        return " --measurements " + Source(std::string("examples/") + name);
    }
    json Json(const std::string& args) const {
        const Outcome o = Kxv(args);
        EXPECT_EQ(o.exitCode, 0) << args << "\n" << o.err;
        return o.exitCode == 0 ? json::parse(o.out) : json();
    }
    json ExpiredEntries() const {
        return Json("audit list --json --action validation.expired-control");
    }
    // The text beside label on the report sheet of the workbook at path.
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

std::string KeyOf(const std::string& out) {
    const size_t at = out.find("Run key: ");
    return at == std::string::npos ? "" : out.substr(at + 9, 20);
}

// What validate leaves of a run, wherever a reader meets it: the verdict it prints, the audit
// entry, show (text and JSON) and the report.
TEST_F(ExpiredControlTest, ARunWithAnExpiredControlInCfrModeNeedsAReasonAndIsMarked) {
    SetUpCfrLab();
    const std::string pass = Example("reve-high-pass.json");
    const std::string fail = Example("reve-high-fail.json");
    struct Case {
        const char* what;
        std::string args;
        int exitCode;
        const char* verdict;  // the line validate ends with; empty: refused, nothing stored
        const char* reason;   // kept with the validation.expired-control entry; null: no entry
        const char* refusal = "";
    };
    const char* needsReason =
        "kxv: control number 9999991 expired on 2008-10-15: in CFR mode a validation with it "
        "needs --reason\n";
    const Case cases[] = {
        {"expired, no reason: refused before anything is stored",
         "validate --yes --user olga --control 9999991" + pass, 2, "", nullptr, needsReason},
        {"expired, an empty reason: refused",
         "validate --yes --user olga --control 9999991 --reason ''" + pass, 2, "", nullptr,
         "kxv: --reason was given an empty value\n"},
        {"expired, a reason of blanks: refused",
         "validate --yes --user olga --control 9999991 --reason '  '" + pass, 2, "", nullptr,
         needsReason},
        {"expired, with a reason: stored, entered and marked",
         "validate --yes --user olga --control 9999991 --reason 'new kit lot delayed, QA agreed'" +
             pass,
         0, "Validation passed. Control number expired on 2008-10-15.",
         "new kit lot delayed, QA agreed"},
        {"expired, failing, with a reason: the verdict's exit code, marked",
         "validate --yes --user olga --control 9999991 --reason 'second try'" + fail, 3,
         "Validation failed. Control number expired on 2008-10-15.", "second try"},
        {"a control number in date: no question of a reason, no mark",
         "validate --yes --user olga --control 4242" + pass, 0, "Validation passed.", nullptr},
    };
    size_t entries = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json before = Json("results --json");
        const Outcome o = Kxv(c.args + " --report " + Scratch("run.xlsx"), "olga-secret-1\n");
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        if (*c.verdict == '\0') {
            EXPECT_EQ(o.err, c.refusal);
            EXPECT_EQ(Json("results --json"), before);
            EXPECT_EQ(ExpiredEntries().size(), entries);
            EXPECT_FALSE(std::filesystem::exists(m_scratch / "run.xlsx"));
            continue;
        }
        EXPECT_NE(o.out.find(std::string("\n") + c.verdict + "\n"), std::string::npos) << o.out;
        const std::string key = KeyOf(o.out);
        const json entryList = ExpiredEntries();
        const std::string mark = c.reason != nullptr ? kMark : "";
        if (c.reason != nullptr) {
            ++entries;
            ASSERT_EQ(entryList.size(), entries);
            const json& entry = entryList.back();
            EXPECT_EQ(entry["object"], key);
            EXPECT_EQ(entry["user"], "olga");
            EXPECT_EQ(entry["reason"], c.reason);
            EXPECT_EQ(entry["new"],
                      json({{"control_number", "9999991"}, {"expiration", "2008-10-15"}}));
        }
        EXPECT_EQ(entryList.size(), entries);

        const Outcome shown = Kxv("show --run " + key);
        EXPECT_EQ(shown.out.find("  Expiration:      2008-10-15 (not valid)\n  " + mark + "\n") !=
                      std::string::npos,
                  c.reason != nullptr)
            << shown.out;
        const json shownJson = Json("show --json --run " + key);
        EXPECT_EQ(shownJson.contains("expired_control"), c.reason != nullptr) << shownJson.dump();
        if (c.reason != nullptr) {
            EXPECT_EQ(shownJson["expired_control"], kMark);
        }
        EXPECT_EQ(Beside((m_scratch / "run.xlsx").string(), "Control Expiration Date"),
                  c.reason != nullptr ? kMark : "2099-01-01");
        // report writes the same mark as validate --report.
        std::filesystem::remove(m_scratch / "again.xlsx");
        ASSERT_EQ(Kxv("report --run " + key + " --out " + Scratch("again.xlsx")).exitCode, 0);
        EXPECT_EQ(Beside((m_scratch / "again.xlsx").string(), "Control Expiration Date"),
                  c.reason != nullptr ? kMark : "2099-01-01");
        std::filesystem::remove(m_scratch / "run.xlsx");
    }
    // The entries are in the chain like every other.
    EXPECT_EQ(Kxv("audit verify").exitCode, 0);
}

// A front end that starts a run without asking for a reason (the dialogs, another program on
// the library) is refused by the data manager itself, nothing stored; the reason it passes is
// recorded with the run's row.
TEST_F(ExpiredControlTest, TheDataManagerRefusesTheRunWithoutAReasonWhateverTheFrontEnd) {
    SetUpCfrLab();
    CKXVDataManager manager((m_scratch / "validation.mdb").c_str(), false, false);
    manager.SetActor(kxv::accounts::SignIn(manager.GetDatabase(), "olga", "olga-secret-1"));
    const CKXValidationInputInfo info("olga", "operator", true, "SN-1", "4.0",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    const CValidationInput input(4, info, COleDateTime(2026, 12, 1, 8, 0, 0), "9999991", "RevE",
                                 COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
    const COleDateTime when(2026, 12, 1, 8, 0, 0);
    for (const std::optional<std::string>& none : {std::optional<std::string>(), {" \t "}}) {
        EXPECT_THROW(manager.StartValidationRun(input, when, none), kxv::accounts::Refused);
    }
    COleDateTime stored;
    EXPECT_FALSE(manager.FindLatestRun(stored)) << "a run was stored";
    EXPECT_TRUE(ExpiredEntries().empty());

    const COleDateTime key =
        manager.StartValidationRun(input, when, std::string("the new lot is in quarantine"));
    const json entries = ExpiredEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["object"], "2026-12-01T08:00:00Z");
    EXPECT_EQ(entries[0]["reason"], "the new lot is in quarantine");
    EXPECT_TRUE(manager.FindLatestRun(stored) && stored == key);
}

// Outside CFR mode the expired built-in number is asked about as ever and nothing is added.
TEST_F(ExpiredControlTest, OutsideCfrModeNothingChanges) {
    const Outcome o = Kxv("validate --yes --user Kim --report " + Scratch("run.xlsx") +
                          Example("reve-high-pass.json"));
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("\nValidation passed.\nRun key: "), std::string::npos) << o.out;
    const std::string key = KeyOf(o.out);
    EXPECT_TRUE(ExpiredEntries().empty());
    const Outcome shown = Kxv("show --run " + key);
    EXPECT_NE(shown.out.find("  Expiration:      2008-10-15 (not valid)\n\nOptics"),
              std::string::npos)
        << shown.out;
    EXPECT_FALSE(Json("show --json --run " + key).contains("expired_control"));
    EXPECT_EQ(Beside((m_scratch / "run.xlsx").string(), "Control Expiration Date"), "2008-10-15");
}

// A date days from today, by the local calendar, as YYYY-MM-DD.
std::string DaysFromToday(int days) {
    std::time_t now = std::time(nullptr);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday += days;
    day.tm_hour = 12;  // clear of a daylight-saving change at midnight
    day.tm_isdst = -1;
    std::mktime(&day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

TEST_F(ExpiredControlTest, ControlsListSaysWhichNumbersExpiredOrExpireSoon) {
    for (const auto& [number, days] : std::initializer_list<std::pair<const char*, int>>{
             {"T0", 0}, {"T1", 1}, {"T30", 30}, {"T31", 31}}) {
        ASSERT_EQ(Kxv(std::string("controls add ") + number + " --spec RevE --expires " +
                      DaysFromToday(days))
                      .exitCode,
                  0);
    }
    struct Case {
        const char* number;
        const char* state;  // as the table shows it beside the date
        bool expired;
        json inDays;
    };
    const Case cases[] = {
        {"9999991", "2008-10-15 (expired)", true, nullptr},
        {"T0", "(expires today)", false, 0},
        {"T1", "(expires in 1 day)", false, 1},
        {"T30", "(expires in 30 days)", false, 30},
        {"T31", "", false, nullptr},
    };
    const Outcome table = Kxv("controls list");
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The columns stay; the state stays "active" beside the date's mark.
    EXPECT_EQ(table.out.rfind("Control Number  Specification   State     Expires", 0), 0u)
        << table.out;
    EXPECT_NE(table.out.find("9999991         RevE            active    2008-10-15 (expired) "),
              std::string::npos)
        << table.out;
    const json list = Json("controls list --json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const size_t row = table.out.find(std::string("\n") + c.number + " ");
        ASSERT_NE(row, std::string::npos) << table.out;
        const std::string line = table.out.substr(row + 1, table.out.find('\n', row + 1) - row);
        EXPECT_EQ(line.find("(expire") != std::string::npos, *c.state != '\0') << line;
        EXPECT_NE(line.find(c.state), std::string::npos) << line;
        for (const json& entry : list) {
            if (entry["control_number"] == c.number) {
                EXPECT_EQ(entry["active"], true);  // the keys of before stay
                EXPECT_EQ(entry["expired"], c.expired);
                EXPECT_EQ(entry["expires_in_days"], c.inDays);
            }
        }
    }

    // The warning's reach is a setting; a value that is not a number of days is refused.
    {
        const kxv::test::ScopedEnv wider("KXV_CONTROL_EXPIRY_WARNING_DAYS", "31");
        EXPECT_NE(Kxv("controls list").out.find("(expires in 31 days)"), std::string::npos);
    }
    for (const char* bad : {"soon", "-1", "30days", "99999"}) {
        const kxv::test::ScopedEnv setting("KXV_CONTROL_EXPIRY_WARNING_DAYS", bad);
        const Outcome o = Kxv("controls list --json");
        EXPECT_EQ(o.exitCode, 2) << bad;
        EXPECT_EQ(o.err, std::string("kxv: KXV_CONTROL_EXPIRY_WARNING_DAYS: \"") + bad +
                             "\" is not a number of days from 0 to 3650\n");
        EXPECT_EQ(o.out, "");
    }
}

}  // namespace
