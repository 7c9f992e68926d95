// kxv results and kxv show on a validation database whose runs are written through the data
// manager, as the validation manager writes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/BuiltInSpecs.h"
#include "tests/support/KxvProgram.h"

namespace {

using kxv::test::Outcome;
using kxv::test::ScopedEnv;
using nlohmann::json;

// The default replace mode of permissions leaves the script with exactly owner_all. Group and
// others get no access at all, and the owner can execute it.
void WriteScript(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

class ResultsCommandTest : public kxv::test::KxvProgramTest {
protected:
    // Five result rows are written straight through CKXVDataManager rather than through kxv. Four
    // procedures share the earlier run and one optics result forms a run an hour later. The tests
    // then read these rows back with results and show.
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The manager is local to SetUp, so it goes out of scope before any test starts kxv on the
        // same file.
        CKXVDataManager manager((m_scratch / "validation.mdb").c_str(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        // Fills both spec sets for RevE. The earlier run is judged against high and uses target 1;
        // the later run uses low and target 0.
        BuildBuiltInSpec("RevE", low, high);
        // A full run at the high target that passes everything...
        const CValidationInput full = Input(COleDateTime(2026, 12, 12, 10, 0, 0), 1);
        // The results test expects this optics row to be stored as failed, because Optics fixes
        // the RP1 median at 3500.
        manager.AddOpticalResults(full, COptValidator(*high->GetOpticsSpecData(), Optics(5600)));
        manager.AddFluidicsResults(
            full,
            CFluidicsValidator(
                *high->GetFluidicsSpecData(),
                CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
        manager.AddReporterResults(
            full,
            CRptValidator(*high->GetReporterSpecData(),
                          CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                           {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
        // The five bead regions here (1, 4, 40, 54, 100) are what the results test counts as the
        // five beads of this classify row.
        manager.AddClassifyResults(
            full, CClassifyValidator(
                      *high->GetClassifySpecData(),
                      CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                       {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                       85.0, 612.5, 17000)));
        // ...and an optics run at the low target an hour later that fails its DD median.
        manager.AddOpticalResults(Input(COleDateTime(2026, 12, 12, 11, 0, 0), 0),
                                  COptValidator(*low->GetOpticsSpecData(), Optics(4700)));
    }

    static CValidationInput Input(const COleDateTime& when, int target) {
        const CKXValidationInputInfo info(
            "Operator", "Unrestricted", false, "SN-1", "4.0",
            static_cast<CKXValidationInputInfo::enumRP1TargetType>(target), nullptr);
        return CValidationInput(target == 1 ? 4 : 0, info, when, "9999991", "RevE",
                                COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
    }
    static COpticalRunInfo Optics(double ddMedian) {
        // Only the DD median varies between calls. The RP1 median of 3500 stays the same, so it
        // falls outside the high range but inside the low one.
        return COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, ddMedian, 3700, 3900, 3500, 4.2,
                               5.1, 6.3, 612.5, 17000);
    }
    std::string Db() const { return " --db " + Scratch("validation.mdb"); }

    // Opens the database with the password CKaxonInterface gives for new databases. A test can
    // then rewrite stored rows without going through kxv.
    void Execute(const char* sql) const {
        CKXDatabase database;
        database.Open((m_scratch / "validation.mdb").c_str(), "",
                      CKaxonInterface::GetNewKXDatabasePassword(), false);
        database.ExecuteSqlCommand(sql);
    }
};

TEST_F(ResultsCommandTest, ResultsListEveryStoredResultOldestFirst) {
    const Outcome o = Kxv("results --json" + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const json all = json::parse(o.out);
    // Five rows come back in the order SetUp stored them. The results at index 3 and index 0 are
    // that run's classify and optics rows.
    ASSERT_EQ(all.size(), 5u);
    const char* order[] = {"optics", "fluidics", "reporter", "classify", "optics"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i]["procedure"], order[i]) << i;
        EXPECT_EQ(all[i]["control_number"], "9999991");
        EXPECT_EQ(all[i]["specification"], "RevE");
        EXPECT_EQ(all[i]["serial_number"], "SN-1");
    }
    EXPECT_EQ(all[0]["key"], "2026-12-12T10:00:00Z");
    EXPECT_EQ(all[0]["target"], "High");
    // The high target's RP1 median range is 14833 - 19251: 3500 fails there.
    EXPECT_EQ(all[0]["passed"], false);
    EXPECT_EQ(all[0]["result_text"], "Failed");
    EXPECT_EQ(all[3]["passed"], true);
    EXPECT_EQ(all[3]["pass_state"], 1);
    EXPECT_EQ(all[3]["beads"].size(), 5u);

    const Outcome optics = Kxv("results --procedure optics --json" + Db());
    // at(1) throws if fewer than two optics rows come back, which ends the test with an error
    // instead of reading past the end.
    const json low = json::parse(optics.out).at(1);
    EXPECT_EQ(low["key"], "2026-12-12T11:00:00Z");
    EXPECT_EQ(low["target"], "Low");
    EXPECT_EQ(low["dd_median"]["within"], false);
    EXPECT_EQ(low["rp1_median"]["within"], true);  // 3500 is inside the low range
    EXPECT_EQ(low["pass_state"], 0);

    const Outcome table = Kxv("results --procedure reporter" + Db());
    EXPECT_NE(table.out.find("2026-12-12T10:00:00Z  reporter 9999991 (High)  RevE  serial SN-1  "
                             "operator Operator  Passed [passed]"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Threshold 5"), std::string::npos) << table.out;
}

TEST_F(ResultsCommandTest, ShowGivesOneRunWithTheProceduresItHas) {
    Outcome o = Kxv("show --json --run 2026-12-12T10:00:00Z" + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    json run = json::parse(o.out);
    EXPECT_EQ(run["key"], "2026-12-12T10:00:00Z");
    EXPECT_EQ(run["operator"], "Operator");
    for (const char* procedure : {"optics", "fluidics", "reporter", "classify"}) {
        EXPECT_TRUE(run.contains(procedure)) << procedure;
    }
    EXPECT_EQ(run["fluidics"]["carry_over"]["within"], true);

    // The later run holds only an optics result, so show reports optics and no other procedure for
    // it.
    o = Kxv("show --json --run 2026-12-12T11:00:00Z" + Db());
    run = json::parse(o.out);
    EXPECT_TRUE(run.contains("optics"));
    EXPECT_FALSE(run.contains("reporter"));
    EXPECT_EQ(run["optics"]["result_text"], "Failed");

    o = Kxv("show --run 2026-12-12T11:00:00Z" + Db());
    EXPECT_NE(o.out.find("Control number:  9999991 (Low)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Stored: Failed (pass state 0)"), std::string::npos) << o.out;
}

TEST_F(ResultsCommandTest, StoredReporterFiguresAreShownAsStored) {
    // A row as an upgrade leaves an older run: the sensitivity kept in place of a threshold,
    // no sixth well, no verdict. Judged again it would have no valid figure at all.
    Execute(
        "Update ReporterResults set SlopeRangeVal=1.25, DynamicRangeVal=3.5, "
        "LinearityCutOffVal=0.995, accuracyMinCutOff=91.5, sensitivityCutOffVal=12, "
        "SlopeValInRange=1, DynamicRangeInRange=1, LinearityCutOffValInRange=1, "
        "accuracyMinCutOffInRange=1, sensitivityCutOffValInRange=1, SixthWell=-1, "
        "SensitivityValid=1, Thershold=-1, ThersholdInRange=0, ThersholdValid=0, ResultsPass=2");
    const json shown = json::parse(Kxv("show --json --run 2026-12-12T10:00:00Z" + Db()).out);
    const json listed = json::parse(Kxv("results --procedure reporter --json" + Db()).out).at(0);
    // show and results must present the same stored row identically, so both are checked with one
    // set of expectations.
    for (const json& reporter : {shown["reporter"], listed}) {
        EXPECT_EQ(reporter["valid"], true) << reporter;
        EXPECT_EQ(reporter["passed"], true);
        EXPECT_EQ(reporter["slope"], 1.25);
        EXPECT_EQ(reporter["dynamic_range"], 3.5);
        EXPECT_EQ(reporter["linearity"], 0.995);
        EXPECT_EQ(reporter["accuracy"], 91.5);
        EXPECT_EQ(reporter["sensitivity"], 12);
        EXPECT_EQ(reporter["threshold"], -1);
        // threshold is false because ThersholdInRange was set to 0. Each other flag was set to 1.
        EXPECT_EQ(reporter["within"], json({{"slope", true},
                                            {"threshold", false},
                                            {"linearity", true},
                                            {"dynamic_range", true},
                                            {"accuracy", true},
                                            {"sensitivity", true}}));
        EXPECT_EQ(reporter["result_text"], "Passed");
        EXPECT_EQ(reporter["pass_state"], 2);
    }

    const Outcome table = Kxv("show --run 2026-12-12T10:00:00Z" + Db());
    // If "Reporter\n" is missing, find returns npos and substr throws. Cutting the slice at
    // "Classify" below keeps the FAIL search inside the reporter section.
    const std::string reporter = table.out.substr(table.out.find("Reporter\n"));
    // The expected text shows the table's formatting. 3.5 prints as "3.50", 0.995 prints as
    // "0.995000", and 12 is padded with spaces on both sides.
    for (const char* text : {"1.25", "3.50", "0.995000", "91.50", "  12  ", "Result: Passed"}) {
        EXPECT_NE(reporter.find(text), std::string::npos) << text << "\n" << reporter;
    }
    EXPECT_EQ(reporter.substr(0, reporter.find("Classify")).find("FAIL"), std::string::npos)
        << reporter;
}

TEST_F(ResultsCommandTest, ProgramsAReportStartsSeeNoPasswords) {
    // LibreOffice is found on PATH, so a stand-in there shows what it is given; it writes
    // the PDF the real one would.
    const std::filesystem::path bin = m_scratch / "bin";
    std::filesystem::create_directories(bin);
    const std::string dumps = m_scratch.string();
    // The script dumps its environment, then keeps the last argument in $1, because its loop stops
    // when one argument remains. It then writes a PDF into --outdir, named after that argument
    // without .xlsx.
    WriteScript(bin / "soffice", "env > '" + dumps +
                                     "/soffice.env'\n"
                                     "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=$2; "
                                     "shift; done\n"
                                     "mkdir -p \"$out\" && echo %PDF-1.4 > \"$out/$(basename "
                                     "\"$1\" .xlsx).pdf\"\n");
    WriteScript(bin / "print", "env > '" + dumps + "/print.env'\n");
    // Writing to a .new file and renaming it means the polling loop below never reads a partly
    // written dump.
    WriteScript(bin / "viewer", "env > '" + dumps + "/viewer.env.new' && mv '" + dumps +
                                    "/viewer.env.new' '" + dumps + "/viewer.env'\n");

    const ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    const ScopedEnv print("KXV_PRINT_COMMAND", (bin / "print").string());
    const ScopedEnv viewer("KXV_SPREADSHEET_VIEWER", (bin / "viewer").string());
    // Set to the same password Execute uses, so it is one of the secrets the check below looks
    // for.
    const ScopedEnv key("KXV_DB_PASSWORD", CKaxonInterface::GetNewKXDatabasePassword().str());
    const ScopedEnv kit("KXV_KIT_DB_PASSWORD", "kit-Secret_3");
    const ScopedEnv sheet("KXV_ALL_CONTROLS_SHEET_PASSWORD", "sheet-Secret_4");
    const ScopedEnv kept("KXV_REPORT_DIR", (m_scratch / "reports").string());

    const Outcome o =
        Kxv("report --run 2026-12-12T10:00:00Z --print --out " + Scratch("run.xlsx") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
    // The viewer is started and not waited for.
    for (int i = 0; i < 100 && !std::filesystem::exists(m_scratch / "viewer.env"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const char* program : {"soffice", "print", "viewer"}) {
        const std::string env = kxv::test::ReadAll(m_scratch / (std::string(program) + ".env"));
        EXPECT_NE(env.find("KXV_REPORT_DIR="), std::string::npos) << program << "\n" << env;
        EXPECT_NE(env.find("PATH="), std::string::npos) << program;
        std::istringstream lines(env);
        for (std::string line; std::getline(lines, line);) {
            // Only lines whose name starts with KXV_ and contains PASSWORD= fail. Other variables,
            // including KXV_REPORT_DIR, may pass through.
            EXPECT_FALSE(line.rfind("KXV_", 0) == 0 && line.find("PASSWORD=") != std::string::npos)
                << program << ": " << line;
        }
        // Searching for the secret values themselves also catches a secret passed along under some
        // other variable name.
        for (const std::string& secret :
             {std::string("kit-Secret_3"), std::string("sheet-Secret_4"),
              CKaxonInterface::GetNewKXDatabasePassword().str()}) {
            EXPECT_EQ(env.find(secret), std::string::npos) << program;
        }
    }
}

TEST_F(ResultsCommandTest, ReportFailuresGiveTheirReasonOnStderr) {
    // The template folder does not exist, so building the workbook fails. The test expects exit 1,
    // a reason that names the .xltx template, nothing on stdout and no run.xlsx left behind.
    const ScopedEnv templates("KXV_TEMPLATE_DIR", (m_scratch / "no-templates").string());
    const Outcome o = Kxv("report --run 2026-12-12T10:00:00Z --out " + Scratch("run.xlsx") + Db());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find(".xltx"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("was not made"), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "run.xlsx"));
}

TEST_F(ResultsCommandTest, UnknownAndMalformedKeysAreBadInput) {
    const struct {
        const char* key;
        const char* message;
    } cases[] = {
        {"2026-12-12T09:00:00Z", "kxv: no run with the key 2026-12-12T09:00:00Z\n"},
        {"2026-12-12", "kxv: \"2026-12-12\" is not a run key (YYYY-MM-DDTHH:MM:SSZ)\n"},
        {"yesterday", "kxv: \"yesterday\" is not a run key (YYYY-MM-DDTHH:MM:SSZ)\n"},
    };
    for (const auto& c : cases) {
        // A well-formed key with no run and a malformed key both exit 2, each with its own exact
        // message.
        const Outcome o = Kxv(std::string("show --run ") + c.key + Db());
        EXPECT_EQ(o.exitCode, 2) << c.key;
        EXPECT_EQ(o.err, c.message);
    }
    // "optic" is not a procedure name, so it is rejected as bad input with exit 2.
    EXPECT_EQ(Kxv("results --procedure optic" + Db()).exitCode, 2);
}

TEST_F(ResultsCommandTest, ReportWritesTheWorkbookAndThePdfOfARun) {
    const Outcome o = Kxv("report --run 2026-12-12T10:00:00Z --out " + Scratch("run.xlsx") +
                          " --pdf " + Scratch("run.pdf") + Db());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "run.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "run.pdf"));
    EXPECT_NE(o.out.find("run.xlsx"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("run.pdf"), std::string::npos) << o.out;
    // A key with no stored run exits 2 even when no --out is given.
    EXPECT_EQ(Kxv("report --run 2026-12-12T09:00:00Z" + Db()).exitCode, 2);
}

// The files a report is to be written to are checked before anything is done: a name of the
// wrong kind or a folder that does not exist is bad input, and nothing is made.
TEST_F(ResultsCommandTest, ReportRefusesWrongFileNamesAndMissingFolders) {
    const struct {
        std::string options;
        const char* message;
    } cases[] = {
        {" --out " + Scratch("run.txt"), "ending in .xlsx"},
        {" --out " + Scratch("run.xlsx.pdf"), "ending in .xlsx"},
        {" --pdf " + Scratch("run.xlsx"), "ending in .pdf"},
        {" --pdf " + Scratch("run"), "ending in .pdf"},
        {" --out " + Scratch("missing/run.xlsx"), "does not exist"},
        {" --pdf " + Scratch("missing/deeper/run.pdf"), "does not exist"},
    };
    for (const auto& c : cases) {
        const Outcome o = Kxv("report --run 2026-12-12T10:00:00Z" + c.options + Db());
        EXPECT_EQ(o.exitCode, 2) << c.options;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.options << "\n" << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    // Neither missing folder is created, even when the target lies two levels down.
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "missing"));
    // run.xlsx would exist only if the "--pdf run.xlsx" case had written something.
    for (const char* name : {"run.txt", "run.xlsx.pdf", "run.xlsx", "run"}) {
        EXPECT_FALSE(std::filesystem::exists(m_scratch / name)) << name;
    }
    // Either case of the extension is a name of that kind.
    const Outcome upper =
        Kxv("report --run 2026-12-12T10:00:00Z --out " + Scratch("RUN.XLSX") + Db());
    // Exit 0 shows the upper-case name passed every check, so the extension is matched in either
    // case.
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
}

}  // namespace
