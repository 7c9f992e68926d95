// The two control kit reports, made from the shipped templates (and from copies with broken
// settings) and read back with openpyxl; and the specifications sheet of the kit utility.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <tuple>

#include "kitutility/CExcelAllControlNumbersRptGenerator.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/excel/CExcelHelper.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/ScriptedHost.h"
#include "specs/BuiltInSpecs.h"
#include "tests/kitutility/KitFixture.h"
#include "tests/support/CommandOutput.h"

namespace kxv::test {
namespace {

using kxv::ui::Answer;
using nlohmann::json;

// These are the template names passed to the manager, and BrokenTemplate appends ".xltx" to them.
// RefusedTemplatesSayWhyAndSaveNothing compares a case's report with kInsert by pointer, so cases
// must use these constants and not equal literals.
constexpr char kInsert[] = "KXControlNumberProductInsert_Report";
constexpr char kAll[] = "KXAllControlNumbers_Report";
// This is the start of the one message that reports a saved file. MakeReport strips this prefix to
// recover the path.
constexpr char kSavedPrefix[] = "The report was saved to ";

// One application object for the program: the specifications sheet is a Qt dialog.
class QtEnvironment : public ::testing::Environment {
public:
    // QApplication keeps references to argc and argv, so both live in members that outlast m_app
    // and not in locals.
    void SetUp() override { m_app = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    // argv entries are char*, so the program name needs a writable buffer. The array ends with the
    // null entry that the C convention expects.
    char m_name[16] = "kitutility";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
// gtest takes ownership of the environment and calls its SetUp once before the first test and its
// TearDown after the last one.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// An unset variable gives "" instead of a null pointer. An unset KXV_SOURCE_DIR or KXV_BIN_DIR
// therefore gives paths rooted at "/".
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Single quotes keep a path or assignment that contains spaces, such as "Product Insert
// K-30.xlsx", as one shell word.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Runs the helper script through the shell and returns everything it wrote to stdout. If the pipe
// cannot be opened or the script exits non-zero, a test failure is recorded, but the output read
// so far is still returned.
std::string Python(const std::string& arguments) {
    const std::string command = "/usr/bin/python3 " +
                                Quote(Env("KXV_SOURCE_DIR") + "/tests/kitutility/kit_workbook.py") +
                                " " + arguments;
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    // Reads in chunks of up to 4096 bytes until fread returns 0 at the end of the stream,
    // appending exactly the bytes received each time.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    // pclose waits for the script and returns its wait status, where 0 means a normal exit with
    // code 0. The command and its output are printed on failure.
    EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
    return output;
}

// Parses what the script prints in "read" mode. The tests use its "cells" map keyed like
// "Sheet!A1", the "active" sheet name, "protected" per sheet and "workbook_locked".
json ReadWorkbook(const std::string& path) {
    return json::parse(Python("read " + Quote(path)));
}

// The cell's value as openpyxl reads it, "" when the cell is empty.
std::string Cell(const json& book, const std::string& ref) {
    // A key missing from "cells" reads as "", the same as an empty cell. get<std::string> throws
    // if the stored value is not a string.
    const auto found = book["cells"].find(ref);
    return found == book["cells"].end() ? "" : found->get<std::string>();
}

// A pointer to a const member of Part that fills a label and a value through two out parameters.
// Every spec text getter listed in ExpectedTables has this shape.
template <typename Part>
using TextOperation = void (Part::*)(CString&, CString&) const;

template <typename Part>
CString TextOf(const Part* part, TextOperation<Part> operation, bool label = false) {
    // Calls the getter on part and keeps both outputs, returning the label only when label is
    // true; part must not be null.
    CString labelText, value;
    (part->*operation)(labelText, value);
    return label ? labelText : value;
}

class KitReportsTest : public KitTest {
protected:
    // Order matters here. The base fixture creates the folder that m_reports lies in, and the
    // environment and time zone are set before the host is installed and before any report is
    // made.
    void SetUp() override {
        KitTest::SetUp();
        m_reports = m_dir / "reports";
        // Reports are saved under this test's own folder, so ReportsSaved can tell whether
        // anything was written, and the base TearDown removes the folder with it.
        setenv("KXV_REPORT_DIR", m_reports.c_str(), 1);
        // Cleared so that a value left in the calling environment cannot change how reports are
        // handled in these tests.
        unsetenv("KXV_SPREADSHEET_VIEWER");
        setenv("TZ", "XST-2", 1);  // two hours east of UTC, without needing time zone files
        // tzset rereads TZ so that local time conversions use the new zone at once. For example,
        // 45000.5 (12:00 UTC) then appears as 14:00:00 in the reports.
        tzset();
        // While this is installed, messages and dialogs raised by the manager are recorded in
        // m_host and answered from its queue.
        m_installed = std::make_unique<kxv::ui::ScopedHost>(m_host);
    }
    void TearDown() override {
        // The host is uninstalled before the base fixture closes the manager and deletes the
        // folder. The password settings are cleared because one test sets them, and tzset returns
        // later tests to the default zone.
        m_installed.reset();
        for (const char* name : {"KXV_REPORT_DIR", "TZ", "KXV_PRODUCT_INSERT_SHEET_PASSWORD",
                                 "KXV_ALL_CONTROLS_SHEET_PASSWORD"}) {
            unsetenv(name);
        }
        tzset();
        KitTest::TearDown();
    }

    // Every template folder handed to the manager ends with a slash, here and in BrokenTemplate.
    static CString Templates() { return (Env("KXV_BIN_DIR") + "/").c_str(); }

    // A copy of a shipped template with some cells changed; returns its folder.
    CString BrokenTemplate(const char* name, const std::vector<std::string>& assignments) const {
        // Copies the shipped name.xltx into this test's templates folder through the script's
        // "edit" mode, applying each "Sheet!Cell=value" assignment.
        const std::filesystem::path folder = m_dir / "templates";
        std::filesystem::create_directories(folder);
        std::string arguments = "edit " + Quote(Env("KXV_BIN_DIR") + "/" + name + ".xltx") + " " +
                                Quote((folder / (std::string(name) + ".xltx")).string());
        for (const std::string& assignment : assignments) {
            arguments += " " + Quote(assignment);
        }
        Python(arguments);
        return (folder.string() + "/").c_str();
    }

    // Adds a draft and then finalizes it, so the control number ends up with status Final. ASSERTs
    // here abort only this helper; the calling test keeps running.
    void AddFinal(const char* number, const char* spec, double date = 45000.5) {
        ASSERT_TRUE(m_mgr->AddControlNumberData(Draft(number, spec, date), kAddPassword));
        CVKUControlNumberData stored;
        ASSERT_TRUE(m_mgr->GetControlNumberData(number, stored));
        // The record read back is passed both as the stored data and, copied unchanged, as the
        // data to finalize.
        CVKUControlNumberData changed = stored;
        ASSERT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword),
                  CValidationKitUtilityMgr::eFinalizeDone);
    }

    // Makes a report that must succeed and returns where it was saved, from the one message
    // that tells the operator so.
    template <typename Make>
    std::string MakeReport(Make make) {
        // One Ok answer is queued for the saved message. Exactly one message is expected, so any
        // extra warning or error fails the test.
        m_host.QueueAnswer(Answer::Ok);
        EXPECT_TRUE(make());
        EXPECT_EQ(m_host.Messages().size(), 1u);
        if (m_host.Messages().empty()) {
            return "";
        }
        const auto& shown = m_host.Messages().back().spec;
        EXPECT_EQ(shown.text.Find(kSavedPrefix), 0) << shown.text;
        // The path is everything after the prefix. sizeof counts the terminating null, which is
        // why 1 is subtracted: 25 - 1 = 24 characters are skipped.
        return shown.text.Mid(static_cast<int>(sizeof kSavedPrefix) - 1).str();
    }

    bool ReportsSaved() const {
        // The error_code overload of exists does not throw, so a missing folder reads as nothing
        // saved; is_empty is reached only when the folder exists.
        std::error_code error;
        return std::filesystem::exists(m_reports, error) && !std::filesystem::is_empty(m_reports);
    }

    std::filesystem::path m_reports;
    kxv::ui::ScriptedHost m_host;
    std::unique_ptr<kxv::ui::ScopedHost> m_installed;
};

// (first row, high texts, low texts) of each table of the shipped product insert template.
struct InsertTable {
    // This is the spreadsheet row of the table's first spec line. Entry i of each vector belongs
    // to row row + i, with the label in column A, high in B and low in C.
    int row;
    std::vector<CString> labels;
    std::vector<CString> high;
    std::vector<CString> low;
};

// Builds the expected texts from the spec getters for whichever variants exist. A missing variant
// gives "NA" in its column, and labels come from the high set if present, otherwise the low set.
// At least one set must be non-null.
std::vector<InsertTable> ExpectedTables(const CValidationSpecSet* low,
                                        const CValidationSpecSet* high) {
    std::vector<InsertTable> tables;
    const auto add = [&](int row, auto part, auto operations) {
        InsertTable table{row, {}, {}, {}};
        for (auto operation : operations) {
            // part is a pointer to a spec-set getter that returns one spec part, applied here to
            // whichever set exists so its labels can be read.
            const auto* any = ((high ? high : low)->*part)();
            table.labels.push_back(TextOf(any, operation, true));
            table.high.push_back(high ? TextOf((high->*part)(), operation) : CString("NA"));
            table.low.push_back(low ? TextOf((low->*part)(), operation) : CString("NA"));
        }
        tables.push_back(table);
    };
    using O = COpticsSpecData;
    using R = CReporterSpecData;
    using C = CClassifySpecData;
    // The tables start at rows 9, 19, 23, 31 and 39. For example, the seven optics getters fill
    // rows 9 to 15.
    add(9, &CValidationSpecSet::GetOpticsSpecData,
        std::vector<TextOperation<O>>{&O::GetDDMedianSpecStr, &O::GetCL1MedianSpecStr,
                                      &O::GetCL1PrecentCVSpecStr, &O::GetCL2MedianSpecStr,
                                      &O::GetCL2PrecentCVSpecStr, &O::GetRP1MedianSpecStr,
                                      &O::GetRP1PrecentCVSpecStr});
    add(19, &CValidationSpecSet::GetFluidicsSpecData,
        std::vector<TextOperation<CFluidicsSpecData>>{&CFluidicsSpecData::GetCarryOverSpecString});
    add(23, &CValidationSpecSet::GetReporterSpecData,
        std::vector<TextOperation<R>>{&R::GetDynamicRangeSpecStrs, &R::GetLinearitySpecStr,
                                      &R::GetSlopeRangeSpecStrs, &R::GetAccuracySpecStrs,
                                      &R::GetThersholdSpecStrs});
    add(31, &CValidationSpecSet::GetClassifySpecData,
        std::vector<TextOperation<C>>{&C::GetBeadASpecStr, &C::GetBeadBSpecStr, &C::GetBeadCSpecStr,
                                      &C::GetBeadDSpecStr, &C::GetBeadESpecStr});
    // The DD efficiency row also comes from the classify part, but it forms a table of its own
    // starting at row 39.
    add(39, &CValidationSpecSet::GetClassifySpecData,
        std::vector<TextOperation<C>>{&C::GetDDEfficiencySpecStr});
    return tables;
}

void ExpectInsert(const json& book, const char* spec) {
    std::unique_ptr<CValidationSpecSet> low, high;
    // ASSERT_TRUE returns from this helper only, so an unknown spec name records a failure while
    // the caller carries on.
    ASSERT_TRUE(BuildBuiltInSpec(spec, low, high));
    for (const InsertTable& table : ExpectedTables(low.get(), high.get())) {
        for (size_t i = 0; i < table.labels.size(); ++i) {
            const std::string row = std::to_string(table.row + static_cast<int>(i));
            // Names the spec and row in any failure below, because the same three checks run for
            // every table row.
            SCOPED_TRACE(std::string(spec) + " row " + row);
            EXPECT_EQ(Cell(book, "Product Insert!A" + row), table.labels[i].str());
            EXPECT_EQ(Cell(book, "Product Insert!B" + row), table.high[i].str());
            EXPECT_EQ(Cell(book, "Product Insert!C" + row), table.low[i].str());
        }
    }
}

// "Spec 3.0" has only a high variant, matching the single "High" tab expected in the
// specifications sheet test.
TEST_F(KitReportsTest, ProductInsertOfAHighOnlySpecificationHasNAForEveryLowTarget) {
    AddFinal("K-30", "Spec 3.0");
    const std::string path = MakeReport([&] {
        return m_mgr->GenerateControlNumberProductInsertReport(Templates(), kInsert, "K-30", false,
                                                               true, true);
    });
    // The report is saved in KXV_REPORT_DIR as "Product Insert <control number>.xlsx".
    EXPECT_EQ(path, (m_reports / "Product Insert K-30.xlsx").string());
    const json book = ReadWorkbook(path);
    EXPECT_EQ(Cell(book, "Product Insert!B4"), "K-30");
    // The expiration date that Draft sets, shown as a date only.
    EXPECT_EQ(Cell(book, "Product Insert!B5"), "2031-06-30");
    ExpectInsert(book, "Spec 3.0");
    // Counts rows that have a label and a high value but are not the "Parameter" column header
    // rows. Only the 7 + 1 + 5 + 5 + 1 = 19 spec rows should pass, and each must show "NA" as its
    // low value.
    int lowCells = 0;
    for (int row = 9; row <= 39; ++row) {
        const std::string label = Cell(book, "Product Insert!A" + std::to_string(row));
        if (!label.empty() && label != "Parameter" &&
            !Cell(book, "Product Insert!B" + std::to_string(row)).empty()) {
            EXPECT_EQ(Cell(book, "Product Insert!C" + std::to_string(row)), "NA") << row;
            ++lowCells;
        }
    }
    EXPECT_EQ(lowCells, 7 + 1 + 5 + 5 + 1);
    // The saved report opens on its own sheet, with that sheet protected and the workbook
    // structure locked.
    EXPECT_EQ(book["active"], "Product Insert");
    EXPECT_TRUE(book["protected"]["Product Insert"].get<bool>());
    EXPECT_TRUE(book["workbook_locked"].get<bool>());
}

TEST_F(KitReportsTest, ProductInsertOfBothVariantsSideBySide) {
    AddFinal("K-E", "RevE");
    const json book = ReadWorkbook(MakeReport([&] {
        return m_mgr->GenerateControlNumberProductInsertReport(Templates(), kInsert, "K-E", true,
                                                               false, false);
    }));
    EXPECT_EQ(Cell(book, "Product Insert!B4"), "K-E");
    EXPECT_EQ(Cell(book, "Product Insert!B3"), "RevE");
    ExpectInsert(book, "RevE");
    // Every table, the DD efficiency row too, under its heading and column headers, with
    // one empty row between a table and the next heading.
    int previousEnd = 5;
    for (const auto& [heading, first, rows] :
         std::vector<std::tuple<std::string, int, int>>{{"Optics", 9, 7},
                                                        {"Fluidics", 19, 1},
                                                        {"Reporter", 23, 5},
                                                        {"Classify", 31, 5},
                                                        {"DD Efficiency", 39, 1}}) {
        EXPECT_EQ(Cell(book, "Product Insert!A" + std::to_string(first - 2)), heading);
        EXPECT_EQ(Cell(book, "Product Insert!A" + std::to_string(first - 1)), "Parameter");
        EXPECT_EQ(first - 2 - previousEnd, 2) << heading;  // one empty row before the heading
        previousEnd = first + rows - 1;
    }
    // Row 14 is the sixth optics row, the RP1 median. Its high and low texts differ, so the two
    // columns cannot both have been filled from one variant.
    EXPECT_NE(Cell(book, "Product Insert!B14"), Cell(book, "Product Insert!C14"));  // RP1 median
}

// The sheet and workbook passwords come from their settings; the shipped default otherwise.
TEST_F(KitReportsTest, ReportsAreProtectedWithTheirSettingPasswords) {
    AddFinal("K-1", "RevD");
    struct Case {
        const char* setting;
        const char* fallback;
        std::function<bool()> make;
        // The 1-based index of the worksheet whose protection is checked, which is 2 in both
        // reports.
        long sheet;
    };
    const Case cases[] = {
        {"KXV_PRODUCT_INSERT_SHEET_PASSWORD", "RptSheetKy1",
         [&] {
             return m_mgr->GenerateControlNumberProductInsertReport(Templates(), kInsert, "K-1",
                                                                    true, false, false);
         },
         2},
        {"KXV_ALL_CONTROLS_SHEET_PASSWORD", "RptSheetKy2",
         [&] {
             return m_mgr->GenerateAllControlNumbersReport(Templates(), kAll, true, false, false);
         },
         2},
    };
    for (const Case& c : cases) {
        // nullptr stands for the unset setting, where the fallback password should apply. Each run
        // also checks that the other candidate password is refused.
        for (const char* password : {static_cast<const char*>(nullptr), "Site-Key 7"}) {
            SCOPED_TRACE(std::string(c.setting) + (password ? " set" : " unset"));
            if (password != nullptr) {
                setenv(c.setting, password, 1);
            } else {
                unsetenv(c.setting);
            }
            // A fresh host for each run keeps MakeReport's expectation of exactly one message true
            // for each report.
            m_host = kxv::ui::ScriptedHost();
            const std::string path = MakeReport(c.make);
            const std::string right = password ? password : c.fallback;
            const std::string wrong = password ? c.fallback : "Site-Key 7";

            CExcelHelper excel;
            _Workbook workbook;
            excel.CreateWorkbookFromTemplate(workbook, path.c_str());
            _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(c.sheet));
            // Wrong passwords are tried first. Once the right one has removed the protection, a
            // wrong one tried afterwards would have nothing to refuse.
            EXPECT_THROW(workbook.Unprotect(COleVariant(wrong.c_str())), CExcelException);
            EXPECT_THROW(sheet.Unprotect(COleVariant(wrong.c_str())), CExcelException);
            EXPECT_NO_THROW(workbook.Unprotect(COleVariant(right.c_str())));
            EXPECT_NO_THROW(sheet.Unprotect(COleVariant(right.c_str())));
            // Deleting the report means each run starts with no saved file from the previous one.
            std::filesystem::remove(path);
        }
    }
}

// Three numbers must be refused: a draft, a final number whose specification was changed to a name
// that is not built in, and a number missing from the database. None of them may show a message or
// write a report.
TEST_F(KitReportsTest, ProductInsertNeedsAFinalBuiltInControlNumber) {
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("DRAFT"), kAddPassword));
    AddFinal("FOREIGN", "RevB");
    // The row is changed through a separate connection opened on the same file, using positional ?
    // parameters.
    Raw("Update ControlNumber set Specification_Name=? where Control_Number=?",
        {"RevX", "FOREIGN"});
    for (const char* number : {"DRAFT", "FOREIGN", "MISSING"}) {
        EXPECT_FALSE(m_mgr->GenerateControlNumberProductInsertReport(Templates(), kInsert, number,
                                                                     true, false, false))
            << number;
    }
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_FALSE(ReportsSaved());
}

TEST_F(KitReportsTest, RefusedTemplatesSayWhyAndSaveNothing) {
    AddFinal("K-1", "RevE");
    struct Case {
        const char* report;
        std::vector<std::string> cells;
        const char* message;
    };
    // The messages differ between the two reports. The first case has a lowercase signature, which
    // is expected to be refused as an invalid signature.
    const Case cases[] = {
        {kInsert,
         {"Settings!B1=vku_prd1_signature"},
         "Unable to generate the validation report.Invalid Excel template signature!"},
        {kInsert,
         {"Settings!B1=VKU_ALL1_SIGNATURE", "Settings!C9=0"},
         "Unable to generate the validation report.Invalid Excel template file!"},
        {kInsert,
         {"Settings!B11=-3"},
         "Unable to generate the validation report.Invalid Excel template file!"},
        {kInsert, {"Settings!B4=7"}, "The workbook has no worksheet 7."},
        {kAll,
         {"Settings!B1=VKU_PRD1_SIGNATURE"},
         "Unable to generate the excel report.Invalid Excel template signature!"},
        {kAll,
         {"Settings!B12=0"},
         "Unable to generate the excel report.Invalid Excel template file!"},
        {kAll,
         {"Settings!B5=text"},
         "Unable to generate the excel report.Invalid Excel template file!"},
        {kAll, {"Settings!B4=3"}, "The workbook has no worksheet 3."},
    };
    for (const Case& c : cases) {
        const CString folder = BrokenTemplate(c.report, c.cells);
        // The last assignment of a case names it in the failure output, because several cases
        // share a report.
        SCOPED_TRACE(c.cells.back());
        m_host = kxv::ui::ScriptedHost();
        m_host.QueueAnswer(Answer::Ok);
        // The pointer comparison with kInsert chooses which generator the case calls.
        const bool made = c.report == kInsert ? m_mgr->GenerateControlNumberProductInsertReport(
                                                    folder, c.report, "K-1", true, false, false)
                                              : m_mgr->GenerateAllControlNumbersReport(
                                                    folder, c.report, true, false, false);
        EXPECT_FALSE(made);
        ASSERT_EQ(m_host.Messages().size(), 1u);
        EXPECT_EQ(m_host.Messages()[0].spec.text, c.message);
        EXPECT_EQ(m_host.Messages()[0].spec.icon, kxv::ui::Icon::Error);
        EXPECT_EQ(m_host.Messages()[0].spec.buttons, kxv::ui::Buttons::Ok);
        EXPECT_FALSE(ReportsSaved());
    }
}

// m_dir holds no templates, so the template cannot be found. The failure must come back as one
// error message with nothing saved.
TEST_F(KitReportsTest, MissingTemplateIsAnEngineError) {
    m_host.QueueAnswer(Answer::Ok);
    EXPECT_FALSE(m_mgr->GenerateAllControlNumbersReport((m_dir.string() + "/").c_str(), kAll, true,
                                                        false, false));
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_EQ(m_host.Messages()[0].spec.icon, kxv::ui::Icon::Error);
    EXPECT_FALSE(ReportsSaved());
}

// The numbers are added as OLD, NEW, MID, so listing them as NEW, MID, OLD needs a newest-first
// sort by date, not insertion order. Traced through the +2 zone: 44500.0 is 2021-10-31 00:00 UTC
// and is shown as 02:00:00; 44000.25 is 06:00 UTC and is shown as 08:00:00.
TEST_F(KitReportsTest, AllControlNumbersNewestFirstInSixColumns) {
    ASSERT_TRUE(
        m_mgr->AddControlNumberData(Draft("OLD", "RevA", 44000.25), kAddPassword));  // 2020-06-18
    AddFinal("NEW", "RevE", 45000.5);  // 2023-03-15 12:00 UTC
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("MID", "RevC", 44500.0), kAddPassword));
    const json book = ReadWorkbook(MakeReport([&] {
        return m_mgr->GenerateAllControlNumbersReport(Templates(), kAll, false, true, true);
    }));
    const std::vector<std::vector<std::string>> rows = {
        {"NEW", "RevE", "Final", "2031-06-30", "Ann Author", "2023-03-15 14:00:00"},
        {"MID", "RevC", "Draft", "2031-06-30", "Ann Author", "2021-10-31 02:00:00"},
        {"OLD", "RevA", "Draft", "2031-06-30", "Ann Author", "2020-06-18 08:00:00"},
    };
    // Data rows start at row 4, under the header row 3. Column letters A to F are computed as 'A'
    // + c.
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < 6; ++c) {
            const std::string ref = "Control Numbers!" +
                                    std::string(1, static_cast<char>('A' + c)) +
                                    std::to_string(4 + r);
            EXPECT_EQ(Cell(book, ref), rows[r][c]) << ref;
        }
    }
    // Row 7, just after the three records, must stay empty.
    EXPECT_EQ(Cell(book, "Control Numbers!A7"), "");
    EXPECT_EQ(book["active"], "Control Numbers");
    EXPECT_TRUE(book["protected"]["Control Numbers"].get<bool>());
    EXPECT_TRUE(book["workbook_locked"].get<bool>());
}

// The table is as wide as B5 says: columns past the six filled ones are cleared.
TEST_F(KitReportsTest, AllControlNumbersTableTakesItsWidthFromTheTemplate) {
    AddFinal("K-1", "RevE");
    // Width 6 overwrites the stale F4. Width 8 also clears G4 and H4. Width 4 writes columns A to
    // D only, so F4 keeps "stale" while D4 still holds the date.
    for (int columns : {6, 8, 4}) {
        SCOPED_TRACE(columns);
        const CString folder = BrokenTemplate(
            kAll, {"Settings!B5=" + std::to_string(columns), "Control Numbers!G4=stale",
                   "Control Numbers!H4=stale", "Control Numbers!F4=stale"});
        m_host = kxv::ui::ScriptedHost();
        const json book = ReadWorkbook(MakeReport([&] {
            return m_mgr->GenerateAllControlNumbersReport(folder, kAll, true, false, false);
        }));
        EXPECT_EQ(Cell(book, "Control Numbers!A4"), "K-1");
        EXPECT_EQ(Cell(book, "Control Numbers!D4"), "2031-06-30");
        EXPECT_EQ(Cell(book, "Control Numbers!F4"), columns >= 6 ? "2023-03-15 14:00:00" : "stale");
        EXPECT_EQ(Cell(book, "Control Numbers!G4"), columns == 8 ? "" : "stale");
        EXPECT_EQ(Cell(book, "Control Numbers!H4"), columns == 8 ? "" : "stale");
        // Removing the reports folder lets each width start with no saved report.
        std::filesystem::remove_all(m_reports);
    }
}

// An empty database still gives a saved, protected report with its header in row 3 and nothing in
// row 4.
TEST_F(KitReportsTest, AllControlNumbersOfAnEmptyDatabase) {
    const json book = ReadWorkbook(MakeReport([&] {
        return m_mgr->GenerateAllControlNumbersReport(Templates(), kAll, true, false, false);
    }));
    EXPECT_EQ(Cell(book, "Control Numbers!A3"), "Control Number");
    EXPECT_EQ(Cell(book, "Control Numbers!A4"), "");
    EXPECT_TRUE(book["protected"]["Control Numbers"].get<bool>());
}

std::vector<CString> TabTexts(QWidget& root, const kxv::ui::ControlId& id) {
    // The dynamic_cast to a reference throws std::bad_cast if the control with this id is not a
    // tab widget. The tab titles are collected in order.
    auto& tabs = dynamic_cast<QTabWidget&>(kxv::ui::FindControl(root, id));
    std::vector<CString> texts;
    for (int i = 0; i < tabs.count(); ++i) {
        texts.emplace_back(tabs.tabText(i).toStdString());
    }
    return texts;
}

TEST_F(KitReportsTest, ShowSpecsShowsBuiltInSpecificationsOnly) {
    struct Case {
        const char* name;
        const char* title;
        std::vector<CString> variants;
    };
    for (const Case& c : {Case{"RevE", "RevE Specifications", {"High", "Low"}},
                          Case{"Spec 3.0", "Spec 3.0 Specifications", {"High"}}}) {
        m_host = kxv::ui::ScriptedHost();
        std::vector<CString> pages;
        std::vector<std::vector<CString>> variants;
        // The script runs while the sheet is open. It reads the page tabs and the variant tabs of
        // four controls, then clicks Close (id "2") to end the dialog.
        m_host.QueueScript([&](QDialog& sheet) {
            pages = TabTexts(sheet, "12320");
            for (unsigned page : {1125u, 1129u, 1131u, 1127u}) {
                variants.push_back(TabTexts(sheet, page));
            }
            kxv::ui::Click(sheet, "2");  // Close
        });
        m_mgr->ShowSpecs(c.name);
        ASSERT_EQ(m_host.Dialogs().size(), 1u) << c.name;
        EXPECT_EQ(m_host.Dialogs()[0].title, c.title);
        EXPECT_EQ(pages,
                  (std::vector<CString>{"Optics", "Reporter", "Classification", "Fluidics"}));
        for (const auto& tabs : variants) {
            EXPECT_EQ(tabs, c.variants) << c.name;
        }
    }
    // Names must match exactly: a lowercase name, an unknown one, an empty one and one with a
    // trailing space must each open no dialog.
    for (const char* name : {"reve", "RevX", "", "RevE "}) {
        m_host = kxv::ui::ScriptedHost();
        m_mgr->ShowSpecs(name);
        EXPECT_TRUE(m_host.Dialogs().empty()) << name;
    }
}

// pdftotext writes the text to stdout because of "-", keeps layout columns on one line, and ends
// each page with a form feed. A status of -1 is treated as the tool not running at all.
std::string PdfText(const std::string& pdf) {
    int status = 0;
    const std::string text =
        kxv::test::CommandOutput("pdftotext -layout " + Quote(pdf) + " -", &status);
    if (status == -1) {
        ADD_FAILURE() << "cannot run pdftotext";
    }
    return text;
}

// The printed list has a line for every control number, however many pages it takes, and
// only the report sheet is printed.
TEST_F(KitReportsTest, AllControlNumbersPdfPrintsEveryRow) {
    constexpr int kCount = 250;
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("CN-100001", "RevE", 44001.0), kAddPassword));
    // The other rows as copies of the first, in one statement: adding each through the
    // manager checks its password every time and takes minutes.
    Raw("With Recursive n(i) As (Select 2 Union All Select i + 1 From n Where i < 250) "
        "Insert Into ControlNumber Select 'CN-' || (100000 + i), Specification_Name, Status, "
        "Author, ApprovedBy, Comments, Expiration_Date, Date_Time + i From n, ControlNumber "
        "Where Control_Number = 'CN-100001'");
    const std::string pdf = (m_dir / "all.pdf").string();
    CValidationKitUtilityMgr::ReportOutput output;
    output.pdfPath = pdf.c_str();
    // With only pdfPath set, only the PDF is asked for. No message may appear and nothing may be
    // saved in the reports folder.
    ASSERT_TRUE(m_mgr->GenerateAllControlNumbersReport(Templates(), kAll, output));
    EXPECT_TRUE(m_host.Messages().empty());
    EXPECT_FALSE(ReportsSaved());  // only the PDF was asked for
    const std::string text = PdfText(pdf);
    int listed = 0;
    for (int i = 1; i <= kCount; ++i) {
        listed += text.find("CN-" + std::to_string(100000 + i)) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(listed, kCount);
    // The column headers head every page, not just the first.
    size_t headers = 0;
    // Counts occurrences of the header line, starting each search one character past the last
    // match.
    for (size_t at = text.find("Control Number Date"); at != std::string::npos;
         at = text.find("Control Number Date", at + 1)) {
        ++headers;
    }
    // pdftotext emits one form feed per page, so finding the same number of headers means each
    // page has one.
    EXPECT_EQ(headers, static_cast<size_t>(std::count(text.begin(), text.end(), '\f')));
    // The template signature sits on the Settings sheet, so its absence from the text shows that
    // sheet is not printed.
    EXPECT_EQ(text.find(CExcelAllControlNumbersRptGenerator::kSignature), std::string::npos);
}

}  // namespace
}  // namespace kxv::test
