// The validation report on real templates: every value at the template's places, read back
// with openpyxl; the report sheet rendered by LibreOffice; bad templates refused with the
// right message; and nothing made when there is nothing to report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "datamanager/CKXVDataManager.h"
#include "platform/ui/ScriptedHost.h"
#include "reports/CExcelValidationRptGenerator.h"
#include "specs/BuiltInSpecs.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

std::string CellsScript() {
    return Env("KXV_SOURCE_DIR") + "/tests/datamanager/cells.py";
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kxv-report-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("KXV_REPORT_DIR", (m_dir / "reports").c_str(), 1);
        setenv("KXV_TEMPLATE_DIR", Env("KXV_BIN_DIR").c_str(), 1);
        setenv("TZ", "UTC", 1);
        unsetenv("KXV_SPREADSHEET_VIEWER");

        m_manager =
            std::make_unique<CKXVDataManager>((m_dir / "validation.mdb").c_str(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        BuildBuiltInSpec("RevE", low, high);
        const CKXValidationInputInfo info("Operator Kim", "Unrestricted", false, "SN-7", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        const CValidationInput run(4, info, m_key, "9999991", "RevE",
                                   COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
        m_manager->AddOpticalResults(
            run, COptValidator(*high->GetOpticsSpecData(),
                               COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 4700, 3700, 3900,
                                               16800, 4.2, 5.1, 6.3, 612.5, 17000)));
        m_manager->AddReporterResults(
            run,
            CRptValidator(*high->GetReporterSpecData(),
                          CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                           {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
        m_manager->AddClassifyResults(
            run, CClassifyValidator(
                     *high->GetClassifySpecData(),
                     CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                      {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                      85.0, 612.5, 17000)));
        m_manager->AddFluidicsResults(
            run, CFluidicsValidator(*high->GetFluidicsSpecData(),
                                    CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                     612.5, 17000)));
        m_manager->GetValidationResults(m_key, m_input, m_optics, m_reporter, m_classify,
                                        m_fluidics);
    }
    void TearDown() override {
        m_manager.reset();
        fs::remove_all(m_dir);
        unsetenv("KXV_REPORT_DIR");
        unsetenv("KXV_TEMPLATE_DIR");
        unsetenv("TZ");
    }

    CString Folder() const { return (Env("KXV_BIN_DIR") + "/").c_str(); }

    bool Generate(const CString& folder, const char* templateName, bool show, bool print,
                  bool quiet, const CString& path = "") {
        CExcelValidationRptGenerator generator;
        generator.SetReportPath(path);
        return generator.GenerateReport(folder, templateName, m_input.get(), m_reporter.get(),
                                        m_classify.get(), m_optics.get(), m_fluidics.get(), show,
                                        print, quiet);
    }

    // A copy of the current template with some cells of its settings column changed.
    CString BadTemplate(const std::string& changes) {
        const std::string name = "Bad";
        Shell("/usr/bin/python3 " + Quote(CellsScript()) + " set " +
              Quote(Env("KXV_BIN_DIR") + "/KXValidation4_Report.xltx") + " " +
              Quote((m_dir / (name + ".xltx")).string()) + " " + changes);
        return (m_dir.string() + "/").c_str();
    }

    bool ReportFolderIsEmpty() const {
        return !fs::exists(m_dir / "reports") || fs::is_empty(m_dir / "reports");
    }

    fs::path m_dir;
    const COleDateTime m_key{2026, 12, 12, 10, 0, 0};
    std::unique_ptr<CKXVDataManager> m_manager;
    std::unique_ptr<CValidationInput> m_input;
    std::unique_ptr<COpticsDisplayResult> m_optics;
    std::unique_ptr<CReporterDisplayResult> m_reporter;
    std::unique_ptr<CClassifyDisplayResult> m_classify;
    std::unique_ptr<CFluidicsDisplayResult> m_fluidics;
    kxv::ui::ScriptedHost m_host;
    kxv::ui::ScopedHost m_installed{m_host};
};

}  // namespace

TEST_F(ReportTest, EveryValueLandsAtTheTemplatesPlaceWithItsType) {
    const CString path = (m_dir / "report.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);  // where the report was saved
    ASSERT_TRUE(Generate(Folder(), "KXValidation4_Report", true, false, false, path));
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_NE(m_host.Messages()[0].spec.text.Find("report.xlsx"), -1);

    const json cells = json::parse(
        Shell("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(path.str())));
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
    for (const auto& [cell, value] : expected.items()) {
        ASSERT_TRUE(cells.contains(cell)) << cell;
        EXPECT_EQ(cells[cell][0], value[0]) << cell;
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
        Shell("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(path.str())));
    for (int row = 33; row <= 37; ++row) {
        EXPECT_EQ(cells["D" + std::to_string(row)][1], -1) << row;
        EXPECT_EQ(cells["E" + std::to_string(row)][1], 0) << row;
    }
    EXPECT_EQ(cells["B41"][1], -1);
}

TEST_F(ReportTest, PrintedReportSheetShowsTheRunOnceRecalculated) {
    const CString pdf = (m_dir / "report.pdf").c_str();
    CKXVDataManager::ReportOutput output;
    output.pdfPath = pdf;
    output.sendToPrinter = false;
    ASSERT_TRUE(m_manager->GenerateReport(m_key, false, true, output));
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_TRUE(ReportFolderIsEmpty());  // printed only: closed unsaved
    const std::string text = Shell("pdftotext -layout " + Quote(pdf.str()) + " -");
    for (const char* shown : {"Validation Report", "Operator Kim", "9999991 (High)", "Failed",
                              "Passed", "DD Median", "4774 - 6593", "Fail", "Bead C (40)"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    }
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
        const CString folder = BadTemplate(c.changes);
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        EXPECT_FALSE(Generate(folder, "Bad", true, false, false)) << c.changes;
        ASSERT_FALSE(m_host.Messages().empty());
        const auto& shown = m_host.Messages().back().spec;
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

TEST_F(ReportTest, NothingToReportStartsNothing) {
    CExcelValidationRptGenerator generator;
    EXPECT_FALSE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(),
                                          m_reporter.get(), m_classify.get(), m_optics.get(),
                                          m_fluidics.get(), false, false, false));
    EXPECT_FALSE(generator.GenerateReport(Folder(), "KXValidation4_Report", m_input.get(), nullptr,
                                          nullptr, nullptr, nullptr, true, true, false));
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_TRUE(ReportFolderIsEmpty());
    // A stored run of no date-time: no report.
    EXPECT_FALSE(m_manager->GenerateReport(COleDateTime(1.0), true, false));
}

TEST_F(ReportTest, MissingOrDamagedTemplatesFailCleanly) {
    std::ofstream(m_dir / "Damaged.xltx") << "this is not a zip file";
    const CString folder = (m_dir.string() + "/").c_str();
    for (const char* name : {"Missing", "Damaged"}) {
        m_host.QueueAnswer(kxv::ui::Answer::Ok);
        EXPECT_FALSE(Generate(folder, name, true, true, false)) << name;
        ASSERT_FALSE(m_host.Messages().empty()) << name;
        EXPECT_EQ(m_host.Messages().back().spec.icon, kxv::ui::Icon::Error);
        EXPECT_FALSE(Generate(folder, name, true, true, true)) << name;  // quiet
    }
    EXPECT_EQ(m_host.Messages().size(), 2u);
    EXPECT_TRUE(ReportFolderIsEmpty());
}

TEST_F(ReportTest, OlderRunsUseTheTemplateOfTheirTime) {
    EXPECT_EQ(CExcelValidationRptGenerator::GetValidation4ExcelFileName(), "KXValidation4_Report");
    EXPECT_EQ(CExcelValidationRptGenerator::GetValidation3ExcelFileName(), "KXValidation3_Report");
    // A run not stored in UTC: the older template, whose report shows the stored time.
    const CKXValidationInputInfo info("Operator Lee", "Unrestricted", false, "SN-7", "",
                                      CKXValidationInputInfo::eHighRP1Target, nullptr);
    const COleDateTime when(2026, 12, 11, 9, 30, 0);
    const CValidationInput older(3, info, when, "9999991", "RevE", COleDateTime::Null(), true,
                                 false);
    std::unique_ptr<CValidationSpecSet> low, high;
    BuildBuiltInSpec("RevE", low, high);
    m_manager->AddFluidicsResults(
        older, CFluidicsValidator(
                   *high->GetFluidicsSpecData(),
                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000)));
    CKXVDataManager::ReportOutput output;
    output.path = (m_dir / "older.xlsx").c_str();
    m_host.QueueAnswer(kxv::ui::Answer::Ok);
    ASSERT_TRUE(m_manager->GenerateReport(when, true, false, output));
    const json cells = json::parse(
        Shell("/usr/bin/python3 " + Quote(CellsScript()) + " dump " + Quote(output.path.str())));
    EXPECT_EQ(cells["B2"][1], "KXValidation3_Report");
    EXPECT_EQ(cells["B12"][1], "Operator Lee");
    EXPECT_EQ(cells["B21"][1], "NA");
}
