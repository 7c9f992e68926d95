// The validation report on real templates: every value at the template's places, read back
// with openpyxl; the report sheet rendered by LibreOffice; bad templates refused with the
// right message; and nothing made when there is nothing to report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "platform/ui/ScriptedHost.h"
#include "reports/CExcelValidationRptGenerator.h"
#include "specs/BuiltInSpecs.h"
#include "tests/support/CommandOutput.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using kxv::test::CommandOutput;

// Returns the variable's value, or an empty string when it is unset, so callers can join it into
// paths and commands without checking for null.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Wraps the text in single quotes so that a path with spaces reaches the shell as one word.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// The helper script is found under KXV_SOURCE_DIR; if that variable is unset, the path starts at
// "/tests".
std::string CellsScript() {
    return Env("KXV_SOURCE_DIR") + "/tests/datamanager/cells.py";
}

// Each test gets its own directory, a database holding one stored run at m_key, and the display
// results read back from that run, ready to hand to a generator.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name joins the process id and the test name, so concurrent test processes
        // and different tests never share files. remove_all clears anything left by an earlier
        // aborted run before the directory is made again.
        m_dir = fs::temp_directory_path() /
                ("kxv-report-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Saved reports go under the test's own directory, which ReportFolderIsEmpty inspects, and
        // templates are taken from the build's binary folder.
        setenv("KXV_REPORT_DIR", (m_dir / "reports").c_str(), 1);
        setenv("KXV_TEMPLATE_DIR", Env("KXV_BIN_DIR").c_str(), 1);
        // TZ is pinned to UTC so that times render as the expected strings, for example
        // "2026-12-12 10:00:00 UTC". TimesShowTheirZone changes it for one test, and TearDown
        // unsets it.
        setenv("TZ", "UTC", 1);
        // Removed so that a value set in the calling environment has no effect on what the tests
        // see.
        unsetenv("KXV_SPREADSHEET_VIEWER");

        m_manager =
            std::make_unique<CKXVDataManager>((m_dir / "validation.mdb").c_str(), false, true);
        // The fixture's run has type 4, all four procedures and a DD median of 4700. That is below
        // the 4774 to 6593 passing range, so optics fails and the overall result is "Failed",
        // which several tests expect.
        Store(m_key, {4, "OCRF", 4700, {5, 28, 182, 2010, 5850, 16400, 30000}});
        // Fills the five result members from the run just stored. They are later passed to the
        // generator in a different order: input, reporter, classify, optics, fluidics.
        m_manager->GetValidationResults(m_key, m_input, m_optics, m_reporter, m_classify,
                                        m_fluidics);
    }
    void TearDown() override {
        // The manager is released before its directory is removed, so the database file is no
        // longer in its hands when it is deleted.
        m_manager.reset();
        fs::remove_all(m_dir);
        unsetenv("KXV_REPORT_DIR");
        unsetenv("KXV_TEMPLATE_DIR");
        unsetenv("TZ");
    }

    // The trailing slash gives the same folder form that BadTemplate returns for the test
    // directory.
    CString Folder() const { return (Env("KXV_BIN_DIR") + "/").c_str(); }

    // A run to store: its validation type, which procedures it has (letters O, R, C, F), the
    // optics DD median (4774 to 6593 passes) and the reporter's medians.
    struct Run {
        // Passed as the first argument of CValidationInput; the cases use 4, 0 and 1.
        long type;
        std::string procedures;
        // Only this optics value varies between runs; the other optics figures are fixed in Store.
        double ddMedian;
        // Seven values; the report lists them as "Blank", then 1 through 6, so index 2 is shown as
        // "2:".
        std::vector<double> medians;
    };
    // Validates every procedure against the high set of the built-in RevE specification. It adds
    // only the procedures whose letter appears in r.procedures, so a run can carry any subset, for
    // example "O" alone or "OCR" without fluidics.
    void Store(const COleDateTime& key, const Run& r) {
        std::unique_ptr<CValidationSpecSet> low, high;
        BuildBuiltInSpec("RevE", low, high);
        // The operator, serial number, access level and high RP1 target reappear in the report's
        // identity rows; the 2008-10-15 date is the control expiration shown in B21.
        const CKXValidationInputInfo info("Operator Kim", "Unrestricted", false, "SN-7", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        const CValidationInput run(r.type, info, key, "9999991", "RevE",
                                   COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
        const auto has = [&](char letter) {
            return r.procedures.find(letter) != std::string::npos;
        };
        // The fixed figures 3700, 3900, 16800, 4.2, 5.1 and 6.3 land in D25 to D30. PMT voltage
        // 612.5 and RP1 target 17000 land in B16 and B18.
        if (has('O')) {
            m_manager->AddOpticalResults(
                run,
                COptValidator(*high->GetOpticsSpecData(),
                              COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, r.ddMedian, 3700,
                                              3900, 16800, 4.2, 5.1, 6.3, 612.5, 17000)));
        }
        if (has('R')) {
            m_manager->AddReporterResults(
                run, CRptValidator(*high->GetReporterSpecData(),
                                   CReporterRunInfo(CReporterRunInfo::eReporterCompleted, r.medians,
                                                    612.5, 17000)));
        }
        if (has('C')) {
            // The five regions 1, 4, 40, 54 and 100 become "Bead A (1)" through "Bead E (100)",
            // and the 85.0 is the DD efficiency in D53.
            m_manager->AddClassifyResults(
                run,
                CClassifyValidator(
                    *high->GetClassifySpecData(),
                    CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                     {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                     85.0, 612.5, 17000)));
        }
        if (has('F')) {
            // With counts of 2000 and 10, the report shows a carryover of 0.5, the value expected
            // in D56 and as "0.5%" on the report sheet.
            m_manager->AddFluidicsResults(
                run,
                CFluidicsValidator(*high->GetFluidicsSpecData(),
                                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                    612.5, 17000)));
        }
    }

    // The report sheet of a saved report, as openpyxl reads it.
    static json ReportSheet(const CString& path) {
        // Runs the script's "report" mode on a saved workbook and parses its JSON. The tests read
        // its "cells", "formulas", "hidden" and "footer" keys.
        return json::parse(CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) + " report " +
                                         Quote(path.str())));
    }
    // The text in column B of the row whose column A says label; "" when there is none.
    static std::string Beside(const json& sheet, const std::string& label,
                              const std::string& column = "B") {
        // Keys look like "A14". A column-A cell whose text equals the label picks the same row
        // number in the requested column, for example A14 to B14. nlohmann::json keeps object keys
        // sorted, so when a label appears twice, the match with the lexically first key is used
        // ("A10" comes before "A9").
        for (const auto& [cell, value] : sheet["cells"].items()) {
            if (cell[0] == 'A' && value == label) {
                const std::string ref = column + cell.substr(1);
                // get<std::string> throws if that neighbouring cell does not hold a string.
                return sheet["cells"].contains(ref) ? sheet["cells"][ref].get<std::string>() : "";
            }
        }
        return "";
    }

    bool Generate(const CString& folder, const char* templateName, bool show, bool print,
                  bool quiet, const CString& path = "") {
        // A new generator for each call, so no report path or signatures carry over from an
        // earlier call. The empty default path leaves the location to the generator.
        CExcelValidationRptGenerator generator;
        generator.SetReportPath(path);
        return generator.GenerateReport(folder, templateName, m_input.get(), m_reporter.get(),
                                        m_classify.get(), m_optics.get(), m_fluidics.get(), show,
                                        print, quiet);
    }

    // A copy of the current template with some cells of its settings column changed.
    CString BadTemplate(const std::string& changes) {
        const std::string name = "Bad";
        // The script's "set" mode copies the version 4 template to Bad.xltx in the test directory,
        // applying the changes given as cell and value pairs. Each call overwrites the same file,
        // so a test can loop over cases.
        CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) + " set " +
                      Quote(Env("KXV_BIN_DIR") + "/KXValidation4_Report.xltx") + " " +
                      Quote((m_dir / (name + ".xltx")).string()) + " " + changes);
        // Returned as the folder, so Generate(folder, "Bad", ...) picks up the copy just written.
        return (m_dir.string() + "/").c_str();
    }

    bool ReportFolderIsEmpty() const {
        // Also true when the reports directory was never created, since a refused or print-only
        // run may never create it.
        return !fs::exists(m_dir / "reports") || fs::is_empty(m_dir / "reports");
    }

    fs::path m_dir;
    // The run's key. It appears as "2026-12-12T10:00:00Z" in the Run Key row and as the dates in
    // B14 and B20.
    const COleDateTime m_key{2026, 12, 12, 10, 0, 0};
    std::unique_ptr<CKXVDataManager> m_manager;
    std::unique_ptr<CValidationInput> m_input;
    std::unique_ptr<COpticsDisplayResult> m_optics;
    std::unique_ptr<CReporterDisplayResult> m_reporter;
    std::unique_ptr<CClassifyDisplayResult> m_classify;
    std::unique_ptr<CFluidicsDisplayResult> m_fluidics;
    kxv::ui::ScriptedHost m_host;
    // Declared after m_host, so it is built after the host it refers to and destroyed before it.
    kxv::ui::ScopedHost m_installed{m_host};
};

}  // namespace

TEST_F(ReportTest, EveryValueLandsAtTheTemplatesPlaceWithItsType) {
    const CString path = (m_dir / "report.xlsx").c_str();
    // The only message expected is the notice of where the report was saved; the queued Ok answers
    // it.
    m_host.QueueAnswer(kxv::ui::Answer::Ok);  // where the report was saved
    ASSERT_TRUE(Generate(Folder(), "KXValidation4_Report", true, false, false, path));
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_NE(m_host.Messages()[0].spec.text.Find("report.xlsx"), -1);

    // In "dump" mode each cell comes back as a pair of openpyxl data type and value: "s" for
    // string, "n" for number, "d" for date.
    const json cells = json::parse(
        CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(path.str())));
    // E-column flags are 1 for in range and 0 otherwise. E24 is 0 because DD median 4700 lies
    // below 4774, and that one failure makes B23 read "Failed" while the other procedures read
    // "Passed".
    const json expected = json::parse(R"json({
        "B12": ["s", "Operator Kim"], "B13": ["s", "9999991 (High)"],
        "B14": ["d", "2026-12-12T10:00:00"], "B15": ["s", "SN-7"], "B16": ["n", 612.5],
        "B17": ["n", 0], "B18": ["n", 17000], "B19": ["s", "Unrestricted"],
        "B20": ["d", "2026-12-12T10:00:00"], "B21": ["s", "2008-10-15"],

        "B23": ["s", "Failed"],
        "B24": ["s", "DD Median"], "C24": ["s", "4774 - 6593"], "D24": ["n", 4700], "E24": ["n", 0],
        "B25": ["s", "CL1 Median"], "C25": ["s", "3134 - 4067"], "D25": ["n", 3700], "E25": ["n", 1],
        "B26": ["s", "CL1 CV%"], "C26": ["s", "2.00 - 7.00"], "D26": ["n", 4.2], "E26": ["n", 1],
        "B27": ["s", "CL2 Median"], "C27": ["s", "3190 - 4142"], "D27": ["n", 3900], "E27": ["n", 1],
        "B28": ["s", "CL2 CV%"], "C28": ["s", "3.00 - 8.00"], "D28": ["n", 5.1], "E28": ["n", 1],
        "B29": ["s", "RP1 Median"], "C29": ["s", "14833 - 19251"], "D29": ["n", 16800], "E29": ["n", 1],
        "B30": ["s", "RP1 CV%"], "C30": ["s", "4.00 - 10.00"], "D30": ["n", 6.3], "E30": ["n", 1],

        "B32": ["s", "Passed"],
        "B33": ["s", "Dynamic Range"], "C33": ["s", "4.19 - 4.39"], "E33": ["n", 1],
        "B34": ["s", "Linearity"], "C34": ["s", "> 0.995"], "E34": ["n", 1],
        "B35": ["s", "Slope"], "C35": ["s", "127.3 - 207.0"], "E35": ["n", 1],
        "B36": ["s", "Accuracy"], "C36": ["s", "> 90.00%"], "E36": ["n", 1],
        "B37": ["s", "Threshold"], "C37": ["s", "< 20 MFI"], "D37": ["n", 5], "E37": ["n", 1],
        "B39": ["n", 5], "B40": ["n", 28], "B41": ["n", 182], "B42": ["n", 2010],
        "B43": ["n", 5850], "B44": ["n", 16400], "B45": ["n", 30000],

        "B47": ["s", "Passed"],
        "B48": ["s", "Bead A (1)"], "C48": ["s", "> 80.0%"], "D48": ["n", 96], "E48": ["n", 1],
        "B49": ["s", "Bead B (4)"], "D49": ["n", 95.5],
        "B50": ["s", "Bead C (40)"], "D50": ["n", 93.1],
        "B51": ["s", "Bead D (54)"], "D51": ["n", 92],
        "B52": ["s", "Bead E (100)"], "D52": ["n", 91.2], "E52": ["n", 1],
        "B53": ["s", "DD Efficiency"], "C53": ["s", "> or =  75.0%"], "D53": ["n", 85],
        "E53": ["n", 1],

        "B55": ["s", "Passed"],
        "B56": ["s", "% Carryover"], "C56": ["s", "< or = 4.0%"], "D56": ["n", 0.5],
        "E56": ["n", 1]
    })json");
    // Only the cells listed here are checked; other cells of the dump may hold anything.
    for (const auto& [cell, value] : expected.items()) {
        ASSERT_TRUE(cells.contains(cell)) << cell;
        EXPECT_EQ(cells[cell][0], value[0]) << cell;
        // Numbers are compared with a tolerance, so 96 and 96.0 match whichever numeric form the
        // dump gives.
        if (value[1].is_number()) {
            EXPECT_NEAR(cells[cell][1].get<double>(), value[1].get<double>(), 1e-9) << cell;
        } else {
            EXPECT_EQ(cells[cell][1], value[1]) << cell;
        }
    }
    // The figures of the fit, as the reporter result stored them.
    EXPECT_NEAR(cells["D35"][1].get<double>(), m_reporter->GetSlope(), 1e-9);
    EXPECT_NEAR(cells["D33"][1].get<double>(), m_reporter->GetDynamicRange(), 1e-9);
    // The settings column is the template's, untouched.
    EXPECT_EQ(cells["B1"][1], "KXM_VRT4_SIGNATURE");
}

TEST_F(ReportTest, InvalidReporterDataWritesMinusOneAndZeroButStillTheMedians) {
    // Builds a reporter result whose third median is -1, with an empty stored record, and puts it
    // in place of the fixture's reporter before generating.
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    const CReporterRunInfo invalid(CReporterRunInfo::eReporterCompleted,
                                   {5, 28, -1, 2010, 5850, 16400, 30000}, 612.5, 17000);
    CReporterResults record;
    m_reporter = std::make_unique<CReporterDisplayResult>(
        *m_input, record, CRptValidator(*high->GetReporterSpecData(), invalid));
    const CString path = (m_dir / "invalid.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(Generate(Folder(), "KXValidation4_Report", true, false, false, path));
    const json cells = json::parse(
        CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(path.str())));
    // Rows 33 to 37 are the reporter's five statistics: each gets -1 as its value and 0 as its
    // flag.
    for (int row = 33; row <= 37; ++row) {
        EXPECT_EQ(cells["D" + std::to_string(row)][1], -1) << row;
        EXPECT_EQ(cells["E" + std::to_string(row)][1], 0) << row;
    }
    // Medians fill B39 to B45 in order, so the -1 at index 2 lands in B41 unchanged.
    EXPECT_EQ(cells["B41"][1], -1);
}

TEST_F(ReportTest, PrintedReportSheetShowsTheRunOnceRecalculated) {
    const CString pdf = (m_dir / "report.pdf").c_str();
    // pdfPath with sendToPrinter false sends the printed report sheet to a PDF file instead of a
    // printer.
    CKXVDataManager::ReportOutput output;
    output.pdfPath = pdf;
    output.sendToPrinter = false;
    // The two flags are false and true, the opposite of the saving calls in this file; no message
    // is shown and no workbook is left behind.
    ASSERT_TRUE(m_manager->GenerateReport(m_key, false, true, output));
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_TRUE(ReportFolderIsEmpty());  // printed only: closed unsaved
    // pdftotext -layout keeps the columns, so labels and values stay on their lines.
    const std::string text = CommandOutput("pdftotext -layout " + Quote(pdf.str()) + " -");
    for (const char* shown : {"Validation Report", "Operator Kim", "9999991 (High)", "Failed",
                              "Passed", "DD Median", "4774 - 6593", "Fail", "Bead C (40)"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
    // B1 of the data sheet holds this signature, so its absence shows that only the report sheet
    // was printed.
    EXPECT_EQ(text.find("KXM_VRT4_SIGNATURE"), std::string::npos);  // only the report sheet
}

TEST_F(ReportTest, BadTemplatesAreRefusedWithTheirMessageAndNothingSaved) {
    const struct {
        const char* changes;
        const char* message;
    } cases[] = {
        {"B1 KXM_VRT4_SIGNATUR", "Invalid Excel template signature!"},
        {"B1 kxm_vrt4_signature", "Invalid Excel template signature!"},
        {"B4 0", "Invalid report worksheet index!"},
        {"B4 3", "Invalid report worksheet index!"},
        {"B10 0", "Invalid general info cell location!"},
        {"B5 0", "Invalid optical validation cell location!"},
        {"B8 0", "Invalid classify cell location!"},
        {"B6 0", "Invalid reporter validation cell location!"},
        {"B7 0", "Invalid reporter bead cell location!"},
        {"B9 0", "Invalid fluidics cell location!"},
    };
    for (const auto& c : cases) {
        // The same Bad.xltx is rewritten for each case, so one bad setting is tested at a time.
        const CString folder = BadTemplate(c.changes);
        // Answers the error box that the non-quiet call is expected to show.
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        EXPECT_FALSE(Generate(folder, "Bad", true, false, false)) << c.changes;
        ASSERT_FALSE(m_host.Messages().empty());
        const auto& shown = m_host.Messages().back().spec;
        // Every refusal shares the prefix "Unable to generate the validation report. " followed by
        // the template's own message.
        EXPECT_EQ(shown.text, CString("Unable to generate the validation report. ") + c.message)
            << c.changes;
        EXPECT_EQ(shown.icon, kxv::ui::Icon::Error);
        EXPECT_TRUE(ReportFolderIsEmpty()) << c.changes;

        // Quiet: the same refusal without a word.
        const size_t before = m_host.Messages().size();
        EXPECT_FALSE(Generate(folder, "Bad", true, false, true)) << c.changes;
        EXPECT_EQ(m_host.Messages().size(), before) << c.changes;
    }
}

// "The report was saved" is shown only once the report is recorded, and an exact path keeps
// the file already there unless the caller asked to replace it.
TEST_F(ReportTest, AReportIsAnnouncedOnlyOnceRecordedAndReplacesOnlyWhenAsked) {
    CKXVDataManager::ReportOutput output;
    // With an exact path, GenerateReport writes to this file name instead of choosing one.
    output.path = (m_dir / "run.xlsx").c_str();
    {
        // A database that cannot record the report: it throws, nothing is shown or left.
        const CKXVDataManager reader((m_dir / "validation.mdb").c_str(),
                                     CKXVDataManager::ReadOnly());
        EXPECT_ANY_THROW(reader.GenerateReport(m_key, true, false, output));
        EXPECT_TRUE(m_host.Messages().empty());
        EXPECT_FALSE(fs::exists(m_dir / "run.xlsx"));
    }
    // A file already at the path. Without replace, the save fails with one error message and the
    // file keeps its text "earlier".
    std::ofstream(m_dir / "run.xlsx") << "earlier";
    m_host.QueueAnswer(kxv::ui::Answer::Ok);  // the save's failure
    EXPECT_FALSE(m_manager->GenerateReport(m_key, true, false, output));
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_EQ(m_host.Messages()[0].spec.icon, kxv::ui::Icon::Error);
    std::ifstream earlier(m_dir / "run.xlsx");
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(earlier), {}) == "earlier");

    // With replace set, the same call overwrites the file; the saved notice is the second message,
    // and its text names the exact path.
    output.replace = true;
    m_host.QueueAnswer(kxv::ui::Answer::Ok);  // where the report was saved
    ASSERT_TRUE(m_manager->GenerateReport(m_key, true, false, output));
    ASSERT_EQ(m_host.Messages().size(), 2u);
    EXPECT_EQ(m_host.Messages()[1].spec.text, "The report was saved to " + output.path);
    EXPECT_EQ(Beside(ReportSheet(output.path), "Overall Result"), "Failed");
}

TEST_F(ReportTest, NothingToReportStartsNothing) {
    CExcelValidationRptGenerator generator;
    // show and print are both false, so there is nothing to produce, and the call returns false.
    EXPECT_FALSE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(),
                                          m_reporter.get(), m_classify.get(), m_optics.get(),
                                          m_fluidics.get(), false, false, false));
    // With show and print set but no procedure results, the call also returns false, shows no
    // message and creates no report directory.
    EXPECT_FALSE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(), nullptr,
                                          nullptr, nullptr, nullptr, true, true, false));
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_TRUE(ReportFolderIsEmpty());
    // A stored run of no date-time: no report.
    EXPECT_FALSE(m_manager->GenerateReport(COleDateTime(1.0), true, false));
}

TEST_F(ReportTest, MissingOrDamagedTemplatesFailCleanly) {
    // A .xltx template is a zip-based Office Open XML package, so this file cannot be opened as
    // one; "Missing" has no file at all.
    std::ofstream(m_dir / "Damaged.xltx") << "this is not a zip file";
    const CString folder = (m_dir.string() + "/").c_str();
    for (const char* name : {"Missing", "Damaged"}) {
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        EXPECT_FALSE(Generate(folder, name, true, true, false)) << name;
        ASSERT_FALSE(m_host.Messages().empty()) << name;
        EXPECT_EQ(m_host.Messages().back().spec.icon, kxv::ui::Icon::Error);
        // The quiet call fails the same way but shows nothing, so the two names add exactly one
        // error message each, two in all.
        EXPECT_FALSE(Generate(folder, name, true, true, true)) << name;  // quiet
    }
    EXPECT_EQ(m_host.Messages().size(), 2u);
    EXPECT_TRUE(ReportFolderIsEmpty());
}

TEST_F(ReportTest, OlderRunsUseTheTemplateOfTheirTime) {
    // The two template names the generator chooses between.
    EXPECT_EQ(CExcelValidationRptGenerator::GetValidation4ExcelFileName(), "KXValidation4_Report");
    EXPECT_EQ(CExcelValidationRptGenerator::GetValidation3ExcelFileName(), "KXValidation3_Report");
    // A run not stored in UTC: the older template, whose report shows the stored time.
    const CKXValidationInputInfo info("Operator Lee", "Unrestricted", false, "SN-7", "",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    const COleDateTime when(2026, 12, 11, 9, 30, 0);
    // The last two arguments are true and false here, where Store passes false and true. This run
    // therefore is not stored in UTC, and its report uses the version 3 template.
    const CValidationInput older(3, info, when, "9999991", "RevE", COleDateTime::Null(), true,
                                 false);
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    // Only fluidics is stored, so optics reads "Not performed" and the overall result follows
    // fluidics alone.
    m_manager->AddFluidicsResults(
        older, CFluidicsValidator(
                   *high->GetFluidicsSpecData(),
                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
    CKXVDataManager::ReportOutput output;
    output.path = (m_dir / "older.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(m_manager->GenerateReport(when, true, false, output));
    const json cells = json::parse(CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) +
                                                 " dump " + Quote(output.path.str())));
    // B2 of the data sheet holds the name of the template used.
    EXPECT_EQ(cells["B2"][1], "KXValidation3_Report");
    EXPECT_EQ(cells["B12"][1], "Operator Lee");
    // A null control expiration date is written as "NA" on both sheets.
    EXPECT_EQ(cells["B21"][1], "NA");
    // The report sheet shows the time as stored, with the local zone's name, and the one
    // procedure the run selected.
    const json sheet = ReportSheet(output.path);
    // With TZ set to UTC by SetUp, the stored 09:30 shows unchanged, followed by the zone name.
    EXPECT_EQ(Beside(sheet, "Validation Date/Time"), "2026-12-11 09:30:00 UTC");
    EXPECT_EQ(Beside(sheet, "Control Expiration Date"), "NA");
    EXPECT_EQ(Beside(sheet, "Overall Result"), "Passed");
    EXPECT_EQ(Beside(sheet, "Fluidics"), "Passed");
    EXPECT_EQ(Beside(sheet, "Optics"), "Not performed");
}

// The report sheet holds what it shows as values, never formulas: a viewer that does not
// recalculate shows the same report as the printed one. Every value as the results dialog
// shows it, the run's identity, the zone of every time and the sign-off rows.
TEST_F(ReportTest, ReportSheetHoldsEveryShownValueAsText) {
    const CString path = (m_dir / "report.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(Generate(Folder(), "KXValidation4_Report", true, false, false, path));
    const json sheet = ReportSheet(path);
    // Neither formulas nor hidden cells may remain in the report sheet, so a viewer that does not
    // recalculate shows the printed report.
    EXPECT_TRUE(sheet["formulas"].empty()) << sheet["formulas"];
    EXPECT_TRUE(sheet["hidden"].empty()) << sheet["hidden"];
    // Every cell is read as text: no "{" may remain from an unfilled placeholder, and no cell may
    // begin with "-1". rfind with a start of 0 tests only the prefix.
    for (const auto& [cell, value] : sheet["cells"].items()) {
        const std::string text = value.get<std::string>();
        EXPECT_EQ(text.find('{'), std::string::npos) << cell << " " << text;  // all filled
        EXPECT_EQ(text.rfind("-1", 0), std::string::npos) << cell << " " << text;
    }
    const std::map<std::string, std::string> identity = {
        {"Overall Result", "Failed"},  // the DD median is out of specification
        {"Specification", "RevE"},
        {"Run Key", "2026-12-12T10:00:00Z"},
        {"Validation Date/Time", "2026-12-12 10:00:00 UTC"},
        {"Operator", "Operator Kim"},
        {"Access Level", "Unrestricted"},
        {"Instrument Serial Number", "SN-7"},
        {"Control Number", "9999991 (High)"},
        {"Control Expiration Date", "2008-10-15"},
        {"PMT Voltage", "612.5"},
        {"RP1 Target Value", "17000"},
        {"Performed by", "Operator Kim"},
        {"Reviewed by", ""},
        {"Approved by", ""},
    };
    for (const auto& [label, value] : identity) {
        EXPECT_EQ(Beside(sheet, label), value) << label;
    }
    // The creation time varies from run to run, so only its zone suffix is checked.
    EXPECT_NE(Beside(sheet, "Report Created").find(" UTC"), std::string::npos);
    // Measured values as the dialog formats them, with the verdict beside each.
    const std::map<std::string, std::pair<std::string, std::string>> values = {
        {"DD Median", {"4700", "Fail"}},     {"CL1 Median", {"3700", "Pass"}},
        {"CL1 CV%", {"4.20", "Pass"}},       {"RP1 CV%", {"6.30", "Pass"}},
        {"% Carryover", {"0.5%", "Pass"}},   {"Bead A (1)", {"96.0%", "Pass"}},
        {"Bead E (100)", {"91.2%", "Pass"}}, {"DD Efficiency", {"85.0%", "Pass"}},
        {"Threshold", {"5", "Pass"}},
    };
    for (const auto& [label, shown] : values) {
        EXPECT_EQ(Beside(sheet, label, "C"), shown.first) << label;
        EXPECT_EQ(Beside(sheet, label, "D"), shown.second) << label;
    }
    // Slope and accuracy are compared with the reporter's own display strings, since they come
    // from the fit.
    EXPECT_EQ(Beside(sheet, "Slope", "C"), m_reporter->GetSlopeDisplayString().str());
    EXPECT_EQ(Beside(sheet, "Accuracy", "C"), m_reporter->GetAccuracyString().str());
    // The seven medians are joined as "Blank" and 1 to 6, each pair separated by three spaces.
    EXPECT_EQ(Beside(sheet, "Bead Medians"),
              "Blank: 5   1: 28   2: 182   3: 2010   4: 5850   5: 16400   6: 30000");
    EXPECT_EQ(sheet["footer"][0], "KX Validation 4.0.0");
    // "&P" and "&N" are Excel header and footer codes for the page number and the page count.
    EXPECT_EQ(sheet["footer"][1], "Page &P of &N");
    // The data sheet is still written as before, for anything that reads it.
    const json data = json::parse(
        CommandOutput("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(path.str())));
    EXPECT_EQ(data["D24"][1], 4700);
}

// The local zone's name stands beside a time shown in local time.
TEST_F(ReportTest, TimesShowTheirZone) {
    // In POSIX TZ syntax, "XST-2" names the zone XST with an offset of -2, meaning two hours east
    // of UTC. tzset applies it to this process, so 10:00 UTC renders as 12:00 XST.
    setenv("TZ", "XST-2", 1);  // two hours east of UTC, without time zone files
    tzset();
    const CString path = (m_dir / "zone.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(Generate(Folder(), "KXValidation4_Report", true, false, false, path));
    const json sheet = ReportSheet(path);
    EXPECT_EQ(Beside(sheet, "Validation Date/Time"), "2026-12-12 12:00:00 XST");
    // The run key stays in UTC with a "Z" suffix, whatever the local zone.
    EXPECT_EQ(Beside(sheet, "Run Key"), "2026-12-12T10:00:00Z");
    // Restores UTC for the rest of the test. If an assertion returns early, TearDown still unsets
    // TZ.
    setenv("TZ", "UTC", 1);
    tzset();
}

// The sign-off block takes the signatures it is given, each in the row of its meaning.
TEST_F(ReportTest, SignaturesFillTheirSignOffRows) {
    // Signatures are a name, a meaning and a time, separated by this dash with a space on each
    // side.
    const std::string dash = "\xE2\x80\x94";
    const CString reviewed =
        ("Rae Reviewer " + dash + " reviewed " + dash + " 2026-12-12 14:05:09 UTC").c_str();
    const CString approved =
        ("Al Approver " + dash + " Approved " + dash + " 2026-12-12 15:00:00 UTC").c_str();
    CExcelValidationRptGenerator generator;
    // Each of these three differs from that form: plain hyphens instead of the dash, another
    // meaning word and no time, or no time part at all. SetSignatures returns false whenever any
    // entry of the list is refused.
    for (const char* bad :
         {"Rae Reviewer - reviewed - 2026-12-12", "Rae \xE2\x80\x94 read \xE2\x80\x94 now",
          "Rae \xE2\x80\x94 reviewed"}) {
        EXPECT_FALSE(generator.SetSignatures({reviewed, bad})) << bad;
    }
    // Both "reviewed" and the capitalised "Approved" are accepted, and each signature fills the
    // row of its meaning.
    ASSERT_TRUE(generator.SetSignatures({reviewed, approved}));
    const CString path = (m_dir / "signed.xlsx").c_str();
    generator.SetReportPath(path);
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(),
                                         m_reporter.get(), m_classify.get(), m_optics.get(),
                                         m_fluidics.get(), true, false, false));
    const json sheet = ReportSheet(path);
    EXPECT_EQ(Beside(sheet, "Performed by"), "Operator Kim");
    EXPECT_EQ(Beside(sheet, "Reviewed by"), reviewed.str());
    EXPECT_EQ(Beside(sheet, "Approved by"), approved.str());
}

// A rejection is a decision: it takes the approval's row, whose label then says what the row
// holds. A comment stands beneath its signature; the operator may be named for the report.
TEST_F(ReportTest, ARejectionTakesTheDecisionRowAndSaysSo) {
    const std::string dash = "\xE2\x80\x94";
    // Builds a signature line in the accepted form for a given name and meaning, all at the same
    // time.
    const auto line = [&](const char* name, const char* meaning) {
        return std::string(name) + " " + dash + " " + meaning + " " + dash +
               " 2026-12-12 15:00:00 UTC";
    };
    // A comment follows its signature on a new line and stays in the same cell.
    const std::string rejected = line("Rae Reviewer", "rejected") + "\nComment: Redo the optics";
    const std::string approved = line("Al Approver", "approved");
    const struct {
        const char* file;
        std::vector<std::string> signatures;
        const char* label;  // of the decision's row
        std::string row;
    } cases[] = {
        {"rejected.xlsx", {rejected}, "Rejected by", rejected},
        {"both.xlsx", {approved, rejected}, "Approved or rejected by", approved + "; " + rejected},
        {"approved.xlsx", {approved}, "Approved by", approved},
    };
    for (const auto& c : cases) {
        CExcelValidationRptGenerator generator;
        std::vector<CString> signatures;
        for (const std::string& signature : c.signatures) {
            signatures.emplace_back(signature.c_str());
        }
        ASSERT_TRUE(generator.SetSignatures(signatures)) << c.file;
        // Replaces the stored operator name in the "Performed by" row.
        generator.SetPerformedBy("Kim Operator (kim)");
        const CString path = (m_dir / c.file).c_str();
        generator.SetReportPath(path);
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        ASSERT_TRUE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(),
                                             m_reporter.get(), m_classify.get(), m_optics.get(),
                                             m_fluidics.get(), true, false, false));
        const json sheet = ReportSheet(path);
        EXPECT_EQ(Beside(sheet, c.label), c.row) << c.file;
        EXPECT_EQ(Beside(sheet, "Performed by"), "Kim Operator (kim)") << c.file;
    }
}

// The printed reports a lab files, read back from the PDF: the verdict, "Not performed" for
// a procedure without a result, "NA" for a missing median, the version and page footer, on
// one page.
TEST_F(ReportTest, PrintedReportsOfPassingFailingPartialAndMissingMedianRuns) {
    // The seven reporter medians shared by the cases that store a reporter result.
    const std::vector<double> medians = {5, 28, 182, 2010, 5850, 16400, 30000};
    const struct {
        const char* name;
        COleDateTime key;
        // The failing case has no procedures, so the loop stores nothing for it and reports the
        // run SetUp stored at m_key.
        Run run;  // the failing run is the fixture's
        std::vector<const char*> shown;
        std::vector<const char*> absent;
    } cases[] = {
        {"passing",
         COleDateTime(2026, 12, 13, 8, 0, 0),
         {4, "OCRF", 5600, medians},
         {"Overall Result Passed", "2026-12-13T08:00:00Z", "2026-12-13 08:00:00 UTC", "5600",
          "0.5%", "96.0%", "Blank: 5"},
         {"Fail", "Not performed", "NA"}},
        {"failing", m_key, {}, {"Overall Result Failed", "4700", "Fail"}, {"Not performed"}},
        {"optics only",
         COleDateTime(2026, 12, 13, 9, 0, 0),
         {0, "O", 5600, medians},
         {"Overall Result Passed", "Optics Passed", "Fluidics Not performed",
          "Reporter Not performed", "Classify Not performed"},
         {"Bead Medians", "Dynamic Range", "Bead A", "% Carryover", "Failed"}},
        {"all without fluidics",
         COleDateTime(2026, 12, 13, 10, 0, 0),
         {4, "OCR", 5600, medians},
         {"Overall Result Failed", "Fluidics Not performed"},
         {"% Carryover"}},
        {"missing median",
         COleDateTime(2026, 12, 13, 11, 0, 0),
         {1, "R", 5600, {5, 28, -1, 2010, 5850, 16400, 30000}},
         {"2: NA", "Optics Not performed", "Reporter"},
         {"-1.0", "2: -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped for the failing case, whose run SetUp already stored.
        if (!c.run.procedures.empty()) {
            Store(c.key, c.run);
        }
        const CString pdf = (m_dir / (std::string(c.name) + ".pdf")).c_str();
        CKXVDataManager::ReportOutput output;
        output.pdfPath = pdf;
        output.sendToPrinter = false;
        ASSERT_TRUE(m_manager->GenerateReport(c.key, false, true, output));
        // Blanks between words as one, so that a cell's label and value read as one phrase.
        std::string text;
        // Collapses each run of spaces to one, so the layout's column padding between a label and
        // its value reads as a single space.
        for (const char ch : CommandOutput("pdftotext -layout " + Quote(pdf.str()) + " -")) {
            if (ch != ' ' || text.empty() || text.back() != ' ') {
                text += ch;
            }
        }
        for (const char* expected :
             {"Validation Report", "Specification RevE", "Operator Operator Kim",
              "Instrument Serial Number SN-7", "Performed by Operator Kim", "Reviewed by",
              "Approved by", "KX Validation 4.0.0", "Page 1 of 1"}) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        }
        for (const char* expected : c.shown) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        }
        for (const char* unexpected : c.absent) {
            EXPECT_EQ(text.find(unexpected), std::string::npos) << unexpected << "\n" << text;
        }
        EXPECT_EQ(text.find("KXM_VRT4_SIGNATURE"), std::string::npos);
        EXPECT_EQ(text.find('{'), std::string::npos) << text;
        // The page count is the integer after "Pages:" in pdfinfo's output; if none follows, count
        // stays 0 and the check fails.
        const std::string info = CommandOutput("pdfinfo " + Quote(pdf.str()));
        std::istringstream pages(info.substr(std::min(info.find("Pages:") + 6, info.size())));
        int count = 0;
        pages >> count;
        EXPECT_EQ(count, 1);
    }
}

// The overall verdict of a result stored before pass states were kept is its result text.
TEST_F(ReportTest, ResultsWithoutAStoredVerdictAreJudgedByTheirText) {
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    const CKXValidationInputInfo info("Operator Lee", "Unrestricted", false, "SN-7", "",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    // A run with no control expiration date, used only for its fluidics result.
    const CValidationInput fluidicsRun(3, info, m_key, "9999991", "RevE", COleDateTime::Null(),
                                       false, true);
    const CFluidicsRunInfo runInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000);
    for (const char* text : {"Passed", "Failed"}) {
        // A stored result carrying only its result text; the overall verdict must match that text,
        // first "Passed" and then "Failed".
        const CFluidicsDisplayResult fluidics(
            fluidicsRun, CFluidicsResults(text, 2, runInfo),
            CFluidicsValidator(*high->GetFluidicsSpecData(), runInfo));
        const CString path = (m_dir / (std::string(text) + ".xlsx")).c_str();
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        CExcelValidationRptGenerator generator;
        generator.SetReportPath(path);
        // Every procedure except fluidics is null, so the overall result rests on this one result.
        ASSERT_TRUE(generator.GenerateReport(Folder(), "KXValidation4_Report", &fluidicsRun,
                                             nullptr, nullptr, nullptr, &fluidics, true, false,
                                             false));
        EXPECT_EQ(Beside(ReportSheet(path), "Overall Result"), text);
    }
}
