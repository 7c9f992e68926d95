// The files report commands write, through the kxv program: a path that cannot or must not be
// written is refused before anything is done, and a report written with validate is opened,
// recorded with its SHA-256 and announced only after the verdict.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/excel/XlsxPackage.h"
#include "stores/AuditTrail.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using nlohmann::json;

// Helpers for building kxv command lines and reading back what a command left behind. Every file
// they name lies under m_scratch, so the messages and audit entries kxv writes can be compared
// against paths built the same way.
class ReportOutcomesTest : public kxv::test::KxvProgramTest {
protected:
    // The leading space lets the result be appended straight onto a command string. The default
    // name is the one Entries reads when given no argument, so both helpers point at the same
    // database unless told otherwise.
    std::string Db(const std::string& name = "validation.mdb") const {
        return " --db " + Scratch(name);
    }
    static std::string Example(const char* name) {
        return " --measurements " + Source(std::string("examples/") + name);
    }
    // Built from m_scratch so it matches, character for character, the paths kxv prints in its
    // messages and records in the audit trail.
    std::string Path(const std::string& name) const { return (m_scratch / name).string(); }
    json Entries(const std::string& db = "validation.mdb") const {
        const Outcome o = Kxv("audit list --json" + Db(db));
        EXPECT_EQ(o.exitCode, 0) << o.err;
        // On a failed listing this records the failure and returns an empty array rather than
        // parsing error output. Callers comparing sizes then fail plainly instead of json::parse
        // throwing.
        return o.exitCode == 0 ? json::parse(o.out) : json::array();
    }
    // The workbook as the spreadsheet engine reads it: the text beside label on its report
    // sheet.
    static std::string Beside(const std::string& path, const std::string& label) {
        const std::unique_ptr<kxv::xlsx::XlsxPackage> workbook = kxv::xlsx::XlsxPackage::Open(path);
        const int sheet = workbook->FindWorksheet("Report");
        // Cells are scanned in the order GetTextCells gives them, and the first column-1 cell
        // equal to label wins. Its value is read from column 2 of the same row.
        for (const kxv::xlsx::TextCell& cell : workbook->GetTextCells(sheet)) {
            if (cell.column == 1 && cell.text == label) {
                return workbook->GetCell(sheet, cell.row, 2).GetText().str();
            }
        }
        // No matching label gives an empty string, which never equals a verdict such as "Passed",
        // so the expectation fails with both texts shown.
        return "";
    }
    // The report.create entry the newest audit entry must be, for the file at path.
    void ExpectRecorded(const std::string& db, const std::string& key, const std::string& path) {
        const json entries = Entries(db);
        // ASSERT_FALSE inside a void helper returns only from this helper, so the calling test
        // keeps running after an empty audit trail.
        ASSERT_FALSE(entries.empty());
        const json& entry = entries.back();
        EXPECT_EQ(entry["action"], "report.create") << entry.dump();
        EXPECT_EQ(entry["object"], key);
        EXPECT_EQ(entry["new"]["file"], path);
        // The hash is taken from the file as it is now on disk, so a workbook changed after it was
        // recorded fails here.
        EXPECT_EQ(entry["new"]["sha256"], kxv::audit::Sha256Hex(kxv::test::ReadAll(path)));
    }
};

std::string KeyOf(const std::string& out) {
    // Takes the 20 characters after the 9-character marker "Run key: ", which is the length of a
    // key shaped YYYY-MM-DDTHH:MM:SSZ. A missing marker gives "", which callers assert against.
    const size_t at = out.find("Run key: ");
    return at == std::string::npos ? "" : out.substr(at + 9, 20);
}

TEST_F(ReportOutcomesTest, PathsThatCannotOrMustNotBeWrittenAreRefusedBeforeAnything) {
    // Two optics runs, so that a trend has its baseline; a database without an active kit.
    const std::string second = Write("second.json", R"({"optics": {"result": 1,
        "dd_median": 5700, "cl1_median": 3700, "cl2_median": 3900, "rp1_median": 16800,
        "cl1_cv": 4.2, "cl2_cv": 5.1, "rp1_cv": 6.3, "pmt_voltage": 612.5, "rp1_target": 17000}})");
    ASSERT_EQ(Kxv("validate --yes --type optics" + Example("reve-high-pass.json") + Db()).exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a run's key is its second
    ASSERT_EQ(Kxv("validate --yes --type optics --measurements " + second + Db()).exitCode, 0);
    // This second database, with control number 9999991 deactivated, is the one the third case
    // needs: a validate that has no active control to run against.
    ASSERT_EQ(Kxv("controls deactivate 9999991" + Db("inactive.mdb")).exitCode, 0);
    // The content "earlier" is checked after every case, to show that a refused command neither
    // replaced nor truncated the file.
    std::ofstream(m_scratch / "taken.xlsx") << "earlier";

    const std::string validate = "validate --yes --type optics" + Example("reve-high-pass.json");
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {validate + " --report " + Scratch("no/such/run.xlsx") + Db(),
         "kxv: --report: the folder " + Path("no/such") + " does not exist\n"},
        {validate + " --report " + Scratch("taken.xlsx") + Db(),
         "kxv: --report: " + Path("taken.xlsx") + " already exists\n"},
        {validate + Db("inactive.mdb"),
         "kxv: no control number is active (see kxv controls list and controls activate)\n"},
        {"trend optics.dd_median --chart " + Scratch("no/such/chart.svg") + Db(),
         "kxv: --chart: the folder " + Path("no/such") + " does not exist\n"},
        {"report --run latest --out " + Scratch("taken.xlsx") + Db(),
         "kxv: --out: " + Path("taken.xlsx") + " already exists\n"},
    };
    // Counts are taken once, before any case runs. A case that adds a run or an audit entry
    // therefore fails at that case and at every case after it.
    const size_t entries = Entries().size();
    const size_t inactiveEntries = Entries("inactive.mdb").size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = Kxv(c.args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        // Nothing changed: no run, no report, no folder, the earlier file as it was.
        EXPECT_EQ(Entries().size(), entries);
        EXPECT_EQ(Entries("inactive.mdb").size(), inactiveEntries);
        // The folder "no" would appear only if a command created the missing parent folders of its
        // target.
        EXPECT_FALSE(std::filesystem::exists(m_scratch / "no"));
        EXPECT_TRUE(kxv::test::ReadAll(m_scratch / "taken.xlsx") == "earlier");
    }
}

// Each case uses its own database, named after its verdict. That way the newest audit entry
// ExpectRecorded inspects belongs to that case's run. A failed verdict exits 3 and a pass exits 0,
// with stderr empty either way.
TEST_F(ReportOutcomesTest, ValidateWritesTheReportAndRecordsItAfterTheVerdict) {
    const struct {
        const char* example;
        int exitCode;
        const char* verdict;
    } cases[] = {{"reve-high-pass.json", 0, "Passed"}, {"reve-high-fail.json", 3, "Failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.example);
        const std::string db = std::string(c.verdict) + ".mdb";
        const std::string path = Path(std::string(c.verdict) + ".xlsx");
        const Outcome o = Kxv("validate --yes" + Example(c.example) + " --report " +
                              Scratch(std::string(c.verdict) + ".xlsx") + Db(db));
        EXPECT_EQ(o.exitCode, c.exitCode) << o.out << o.err;
        EXPECT_EQ(o.err, "");
        const std::string key = KeyOf(o.out);
        ASSERT_FALSE(key.empty()) << o.out;
        // The report is announced last, once it is written and recorded.
        const std::string tail = "Run key: " + key + "\nThe report was saved to " + path + "\n";
        // Guards the substr below: if stdout were shorter than tail, the start index would wrap
        // around and substr would throw.
        ASSERT_GE(o.out.size(), tail.size());
        EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail) << o.out;
        // The verdict read back out of the saved workbook must agree with the exit code checked
        // above.
        EXPECT_EQ(Beside(path, "Overall Result"), c.verdict);
        ExpectRecorded(db, key, path);
    }
}

TEST_F(ReportOutcomesTest, ReportReplacesAnEarlierFileOnlyWithForce) {
    const Outcome run = Kxv("validate --yes --type optics" + Example("reve-high-pass.json") + Db());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ofstream(m_scratch / "taken.xlsx") << "earlier";
    // With --force the earlier file is replaced by a real workbook, and stdout carries only the
    // save line. The recorded hash is that of the new content.
    const Outcome o = Kxv("report --run latest --force --out " + Scratch("taken.xlsx") + Db());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "The report was saved to " + Path("taken.xlsx") + "\n");
    EXPECT_EQ(Beside(Path("taken.xlsx"), "Overall Result"), "Passed");
    ExpectRecorded("validation.mdb", KeyOf(run.out), Path("taken.xlsx"));
}

}  // namespace
