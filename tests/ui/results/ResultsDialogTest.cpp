// The validation results dialog on runs stored in and read back from a real validation
// database, shown through the scripted host and driven through its own controls: tabs per
// validation type, every list with its red values, the modes kept across tabs, no refill on the
// shown tab, reports written from the real template, and a layout in which every text fits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "platform/ui/DialogDriver.h"
#include "platform/ui/ScriptedHost.h"
#include "specs/BuiltInSpecs.h"
#include "ui/results/CValidationDataListCtrl.h"
#include "ui/results/CValidationResultsDlg.h"

namespace fs = std::filesystem;
using namespace kxv::ui;

namespace {

using Texts = std::vector<CString>;
using Cell = std::pair<int, int>;

// Returns an empty string for an unset variable, so callers can concatenate paths without first
// checking for null.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs the command through popen and gathers its standard output in 4096-byte reads until fread
// returns 0. If popen fails, the result is empty, and the exit status from pclose is dropped, so a
// failing command shows up only as missing or partial output.
std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    return output;
}

// RevE high: every value inside its range.
COpticalRunInfo Optics(double ddMedian = 5600, double cl1Median = 3700, double cl2CV = 5.1) {
    // The optics test shows how the fixed arguments land in the list: 3900 is the CL2 median,
    // 16800 the RP1 median, 4.2 the CL1 CV% (shown as "4.20") and 6.3 the RP1 CV% (shown as
    // "6.30"). The last two numbers are the same in every run info here.
    return COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, ddMedian, cl1Median, 3900, 16800,
                           4.2, cl2CV, 6.3, 612.5, 17000);
}
// Seven medians, one per raw row, in the order Blank, 1 to 6 as the raw list labels them. A median
// of -1 marks a well that was not measured and appears as "NA".
CReporterRunInfo Reporter(std::vector<double> medians = {5, 28, 182, 2010, 5850, 16400, 30000}) {
    return CReporterRunInfo(CReporterRunInfo::eReporterCompleted, medians, 612.5, 17000);
}
// Maps a region number to its efficiency in percent, followed by the DD efficiency. A region value
// of -1 is unmeasured and shown as "NA".
CClassifyRunInfo Classify(
    std::map<int, double> regions = {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
    double ddEfficiency = 85.0) {
    return CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted, std::move(regions), ddEfficiency,
                            612.5, 17000);
}
// Carry-over is the second well's count against the first well's 2000. For example, 10 gives 10 /
// 2000 * 100 = "0.5%" and 95 gives "4.75%", as the fluidics cases expect.
CFluidicsRunInfo Fluidics(unsigned secondWell = 10) {
    return CFluidicsRunInfo(2000, secondWell, CFluidicsRunInfo::eFluidicsCompleted, 612.5, 17000);
}

// Store adds only the procedures set here. A missing one is never written, so the dialog has no
// tab for it, as the tab cases check.
struct RunInfos {
    std::optional<COpticalRunInfo> optics;
    std::optional<CReporterRunInfo> reporter;
    std::optional<CClassifyRunInfo> classify;
    std::optional<CFluidicsRunInfo> fluidics;
};

RunInfos AllPassing() {
    return {Optics(), Reporter(), Classify(), Fluidics()};
}

// Owns what GetValidationResults hands back. Show passes raw pointers into the dialog, so the
// StoredRun must outlive the dialog.
struct StoredRun {
    std::unique_ptr<CValidationInput> input;
    std::unique_ptr<COpticsDisplayResult> optics;
    std::unique_ptr<CReporterDisplayResult> reporter;
    std::unique_ptr<CClassifyDisplayResult> classify;
    std::unique_ptr<CFluidicsDisplayResult> fluidics;
};

// The list control is id 83. The reference dynamic_cast throws std::bad_cast if that control is
// not a QTreeWidget, which stops the test instead of letting it read a wrong widget.
QTreeWidget& List(QWidget& dialog) {
    return dynamic_cast<QTreeWidget&>(FindControl(dialog, 83));
}

QTabWidget& Tabs(QWidget& dialog) {
    return dynamic_cast<QTabWidget&>(FindControl(dialog, 80));
}

// Reads the header item's text for each column the list reports, so the result has exactly
// columnCount entries.
Texts Headers(QWidget& dialog) {
    Texts headers;
    const QTreeWidgetItem* header = List(dialog).headerItem();
    for (int column = 0; column < List(dialog).columnCount(); ++column) {
        headers.emplace_back(header->text(column).toStdString());
    }
    return headers;
}

// Only top-level items are read. Each row holds one text per column, which is the shape the
// expectations build with SpecRow.
std::vector<Texts> Rows(QWidget& dialog) {
    QTreeWidget& list = List(dialog);
    std::vector<Texts> rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        Texts texts;
        for (int column = 0; column < list.columnCount(); ++column) {
            texts.emplace_back(list.topLevelItem(row)->text(column).toStdString());
        }
        rows.push_back(texts);
    }
    return rows;
}

// The cells drawn red; the list's colour map must say the same, and every other cell is black.
std::set<Cell> RedCells(CValidationResultsDlg& dialog) {
    QTreeWidget& list = List(dialog);
    std::set<Cell> red;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        for (int column = 0; column < list.columnCount(); ++column) {
            const QColor color = list.topLevelItem(row)->foreground(column).color();
            if (color == QColor(255, 0, 0)) {
                red.insert({row, column});
            } else {
                EXPECT_EQ(color, QColor(Qt::black)) << row << "," << column;
            }
        }
    }
    std::set<Cell> mapped;
    for (const auto& [cell, color] : dialog.GetListCtrl()->GetColorMap()) {
        if (color == QColor(255, 0, 0)) {
            mapped.insert(cell);
        }
    }
    EXPECT_EQ(mapped, red);
    return red;
}

// Tab texts carry two trailing spaces, and every expected tab name in this file repeats them.
Texts TabTexts(QWidget& dialog) {
    Texts texts;
    for (int i = 0; i < Tabs(dialog).count(); ++i) {
        texts.emplace_back(Tabs(dialog).tabText(i).toStdString());
    }
    return texts;
}

// With no tabs, currentIndex is -1 and Qt's tabText returns an empty string for an index out of
// range.
CString ShownTab(QWidget& dialog) {
    return Tabs(dialog).tabText(Tabs(dialog).currentIndex()).toStdString();
}

QRadioButton& Radio(QWidget& dialog, unsigned id) {
    return dynamic_cast<QRadioButton&>(FindControl(dialog, id));
}

// Builds an expected row from the getter's label and specification text plus the measured value.
// The expected limits therefore come from the same spec set the dialog shows, not from numbers
// written into the test.
template <typename Spec>
Texts SpecRow(const Spec& spec, void (Spec::*getter)(CString&, CString&) const,
              const CString& value) {
    CString label;
    CString text;
    (spec.*getter)(label, text);
    return {label, text, value};
}

// A real click of the mouse on a tab, as the operator picks it.
void ClickTab(QWidget& dialog, int index) {
    // Clicks the centre of the tab's rectangle on the bar, so the click goes through the bar's
    // mouse handling even when that tab is already current.
    QTabBar& bar = *Tabs(dialog).tabBar();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.tabRect(index).center());
}

// Each test gets its own temporary directory named after the process id and the test name, so
// concurrent test processes and successive tests never share a database.
class ResultsDialogTest : public ::testing::Test {
protected:
    // Removing the directory first clears anything left by an earlier run with the same id and
    // name. The password variable is set before the data manager is constructed.
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("kxv-results-dialog-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("KXV_DB_PASSWORD", "results-dialog-test", 1);
        m_manager =
            std::make_unique<CKXVDataManager>((m_dir / "validation.mdb").c_str(), false, true);
        // Only the high spec set is used in this file; the low one is filled because the builder
        // takes both.
        ASSERT_TRUE(BuildBuiltInSpec("RevE", m_low, m_high));
    }
    // The manager is destroyed before its directory is removed, and the password variable is
    // cleared last so it does not leak into the next test.
    void TearDown() override {
        m_manager.reset();
        fs::remove_all(m_dir);
        unsetenv("KXV_DB_PASSWORD");
    }

    // Stores a run of that validation type with the procedures given and reads it back.
    StoredRun Store(long validationType, const RunInfos& runs) {
        const CKXValidationInputInfo info("Operator Kim", "Unrestricted", false, "SN-7", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        // COleDateTime counts days, so each call adds one more second (1/86400 of a day) to day
        // 46000. The pre-increment gives the first Store 46000 + 1/86400, and every later Store in
        // the same test a distinct time, which is the key GetValidationResults reads back by.
        const COleDateTime when(46000.0 + ++m_runs / 86400.0);
        // The control number and the spec revision match the high spec set, which is why the
        // dialog shows "9999991 (High)".
        const CValidationInput input(validationType, info, when, "9999991", "RevE",
                                     COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
        const CValidationSpecSet& spec = *m_high;
        // Each validator is built from the high spec's data for its procedure, so pass and fail
        // follow the limits of that spec set.
        if (runs.optics) {
            EXPECT_TRUE(m_manager->AddOpticalResults(
                input, COptValidator(*spec.GetOpticsSpecData(), *runs.optics)));
        }
        if (runs.reporter) {
            EXPECT_TRUE(m_manager->AddReporterResults(
                input, CRptValidator(*spec.GetReporterSpecData(), *runs.reporter)));
        }
        if (runs.classify) {
            EXPECT_TRUE(m_manager->AddClassifyResults(
                input, CClassifyValidator(*spec.GetClassifySpecData(), *runs.classify)));
        }
        if (runs.fluidics) {
            EXPECT_TRUE(m_manager->AddFluidicsResults(
                input, CFluidicsValidator(*spec.GetFluidicsSpecData(), *runs.fluidics)));
        }
        StoredRun run;
        // Reads the run back by the same time it was stored under; a missing input would fail the
        // check below.
        m_manager->GetValidationResults(when, run.input, run.optics, run.reporter, run.classify,
                                        run.fluidics);
        EXPECT_NE(run.input, nullptr);
        return run;
    }

    // Shows the dialog on the run modally and plays script on it.
    int Show(const StoredRun& run, const std::function<void(CValidationResultsDlg&)>& script) {
        CValidationResultsDlg dialog(run.input.get(), run.optics.get(), run.reporter.get(),
                                     run.classify.get(), run.fluidics.get());
        host.QueueScript([&](QDialog&) { script(dialog); });
        return dialog.DoModal();
    }

    // installed is declared after host, so it is constructed after it and destroyed before it, and
    // the host stays alive for as long as it is installed.
    ScriptedHost host;
    ScopedHost installed{host};
    fs::path m_dir;
    std::unique_ptr<CKXVDataManager> m_manager;
    std::unique_ptr<CValidationSpecSet> m_low;
    std::unique_ptr<CValidationSpecSet> m_high;
    int m_runs = 0;
};

TEST_F(ResultsDialogTest, TabsFollowTheValidationTypeAndTheResultsPresent) {
    RunInfos withoutClassify = AllPassing();
    withoutClassify.classify.reset();
    RunInfos reporterOnly;
    reporterOnly.reporter = Reporter();
    // Validation types 0 to 4 are the ones the cases name: optics, reporter, classify, fluidics
    // and all. A full run lists its tabs as Optics, Fluidics, Reporter, Classify.
    const struct {
        const char* what;
        long type;
        RunInfos runs;
        Texts tabs;
        Texts firstHeaders;
    } cases[] = {
        {"optics", 0, AllPassing(), {"Optics  "}, {"Parameter", "Specification", "Measured Value"}},
        {"reporter",
         1,
         reporterOnly,
         {"Reporter  "},
         {"Parameter", "Specification", "Measured Value"}},
        {"classify",
         2,
         AllPassing(),
         {"Classify  "},
         {"Region", "Specification", "Measured Value"}},
        {"fluidics",
         3,
         AllPassing(),
         {"Fluidics  "},
         {"Parameter", "Specification", "Measured Value"}},
        {"all",
         4,
         AllPassing(),
         {"Optics  ", "Fluidics  ", "Reporter  ", "Classify  "},
         {"Parameter", "Specification", "Measured Value"}},
        {"all without classify",
         4,
         withoutClassify,
         {"Optics  ", "Fluidics  ", "Reporter  "},
         {"Parameter", "Specification", "Measured Value"}},
        {"reporter only in a full run",
         4,
         reporterOnly,
         {"Reporter  "},
         {"Parameter", "Specification", "Measured Value"}},
        // A procedure chosen alone but without a stored result has nothing to show.
        {"optics without its result", 0, reporterOnly, {}, {}},
    };
    // Every case adds a new run to the same database under a later time, so earlier cases do not
    // affect which run is read back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredRun run = Store(c.type, c.runs);
        const int result = Show(run, [&](CValidationResultsDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Validation Results");
            EXPECT_EQ(TabTexts(dialog), c.tabs);
            EXPECT_EQ(Headers(dialog), c.firstHeaders);
            EXPECT_EQ(GetText(dialog, 55), "9999991 (High)");
            if (!c.tabs.empty()) {
                EXPECT_EQ(Tabs(dialog).currentIndex(), 0);
                EXPECT_EQ(GetText(dialog, 82), "Passed");
                EXPECT_FALSE(Rows(dialog).empty());
            }
            // The close button, id 1, ends the dialog with Accepted, which the result check below
            // relies on.
            Click(dialog, 1);
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }
    // Without an input the results present decide, as for a full run.
    StoredRun run = Store(2, withoutClassify);
    run.input.reset();
    Show(run, [&](CValidationResultsDlg& dialog) {
        EXPECT_EQ(TabTexts(dialog), (Texts{"Optics  ", "Fluidics  ", "Reporter  "}));
        EXPECT_EQ(Rows(dialog).size(), 7u);
    });
    EXPECT_EQ(host.Dialogs().back().className, "CValidationResultsDlg");
}

// A DD median of 4700 fails optics alone. The result label reads "Failed" on the first tab and
// "Passed" once Fluidics is shown, so it follows the shown tab, not the run as a whole.
TEST_F(ResultsDialogTest, ControlNumberTimeAndResultComeFromTheShownResult) {
    RunInfos runs = AllPassing();
    runs.optics = Optics(4700);  // below the DD median range
    const StoredRun run = Store(4, runs);
    Show(run, [&](CValidationResultsDlg& dialog) {
        EXPECT_EQ(GetText(dialog, 55), run.optics->GetFormattedControlKitID());
        EXPECT_EQ(GetText(dialog, 87), run.optics->GetDisplayDateTimeString());
        EXPECT_FALSE(GetText(dialog, 87).IsEmpty());
        EXPECT_EQ(GetText(dialog, 82), "Failed");
        EXPECT_EQ(FindControl(dialog, 55).palette().color(QPalette::WindowText), QColor(0, 0, 255));
        SelectItem(dialog, 80, "Fluidics  ");
        EXPECT_EQ(GetText(dialog, 82), "Passed");
    });
}

TEST_F(ResultsDialogTest, OpticsListShowsEveryParameterWithOutOfSpecValuesRedButNeverNA) {
    // DD median too low, CL1 median not measured (outside the range too), CL2 CV% too high.
    RunInfos runs;
    // CL1 median -1 is unmeasured. CL2 CV% 9.256 is above its range and appears with all three
    // decimals, while the in-range CV values are shown with two.
    runs.optics = Optics(4700, -1, 9.256);
    const StoredRun run = Store(0, runs);
    Show(run, [&](CValidationResultsDlg& dialog) {
        using S = COpticsSpecData;
        const S& spec = *m_high->GetOpticsSpecData();
        EXPECT_FALSE(run.optics->IsCL1MedianWithinSpec());
        EXPECT_EQ(Rows(dialog), (std::vector<Texts>{
                                    SpecRow(spec, &S::GetDDMedianSpecStr, "4700"),
                                    SpecRow(spec, &S::GetCL1MedianSpecStr, "NA"),
                                    SpecRow(spec, &S::GetCL1PrecentCVSpecStr, "4.20"),
                                    SpecRow(spec, &S::GetCL2MedianSpecStr, "3900"),
                                    SpecRow(spec, &S::GetCL2PrecentCVSpecStr, "9.256"),
                                    SpecRow(spec, &S::GetRP1MedianSpecStr, "16800"),
                                    SpecRow(spec, &S::GetRP1PrecentCVSpecStr, "6.30"),
                                }));
        // Only the DD median and the CL2 CV% value cells are red. The "NA" cell stays black even
        // though its value is outside the range.
        EXPECT_EQ(RedCells(dialog), (std::set<Cell>{{0, 2}, {4, 2}}));
        // Optics has a single mode, so only the first radio button is visible, and it is checked.
        EXPECT_TRUE(Radio(dialog, 85).isVisible());
        EXPECT_TRUE(Radio(dialog, 85).isChecked());
        EXPECT_EQ(GetText(dialog, 85), "C&alculated Results");
        EXPECT_FALSE(Radio(dialog, 86).isVisible());
        // Clicking the one radio button fills the same list again.
        Click(dialog, 85);
        EXPECT_EQ(Rows(dialog).size(), 7u);
        EXPECT_EQ(RedCells(dialog).size(), 2u);
    });
}

TEST_F(ResultsDialogTest, ReporterCalculatedAndRawLists) {
    RunInfos failing;
    // A blank median of 25 instead of 5 is the change that makes this run fail.
    failing.reporter = Reporter({25, 28, 182, 2010, 5850, 16400, 30000});
    RunInfos sixthWellAbsent;
    sixthWellAbsent.reporter = Reporter({5, 28, 182, 2010, 5850, 16400, -1});
    // The two runs share one expectation. The red cells are derived from the result's own
    // within-spec flags, skipping any measured value shown as "NA".
    for (const RunInfos& runs : {failing, sixthWellAbsent}) {
        const StoredRun run = Store(1, runs);
        const CReporterDisplayResult& r = *run.reporter;
        Show(run, [&](CValidationResultsDlg& dialog) {
            using S = CReporterSpecData;
            const S& spec = r.GetValidationSpecSet();
            EXPECT_TRUE(Radio(dialog, 85).isChecked());
            EXPECT_TRUE(Radio(dialog, 86).isVisible());
            EXPECT_EQ(GetText(dialog, 86), "&Raw Values");
            EXPECT_EQ(Headers(dialog), (Texts{"Parameter", "Specification", "Measured Value"}));
            EXPECT_EQ(
                Rows(dialog),
                (std::vector<Texts>{
                    SpecRow(spec, &S::GetDynamicRangeSpecStrs, r.GetDynamicRangeString()),
                    SpecRow(spec, &S::GetLinearitySpecStr, r.GetLinearityString()),
                    SpecRow(spec, &S::GetSlopeRangeSpecStrs, r.GetSlopeDisplayString()),
                    SpecRow(spec, &S::GetAccuracySpecStrs, r.GetAccuracyString()),
                    SpecRow(spec, &S::GetThersholdSpecStrs, r.GetSensitivityThersholdString()),
                }));
            std::set<Cell> expectedRed;
            const bool within[] = {r.IsDynamicRangeWithinSpec(), r.IsLinearityWithinSpec(),
                                   r.IsSlopeWithinSpec(), r.IsAccuracyWithinSpec(),
                                   r.IsSensitivityThersholdWithinSpec()};
            for (int row = 0; row < 5; ++row) {
                if (!within[row] && Rows(dialog)[row][2] != "NA") {
                    expectedRed.insert({row, 2});
                }
            }
            EXPECT_EQ(RedCells(dialog), expectedRed);

            // Checking the second radio button switches to the raw medians, which have only two
            // columns.
            Check(dialog, 86, true);
            EXPECT_EQ(Headers(dialog), (Texts{"Bead", "Median Channel"}));
            std::vector<Texts> raw;
            const char* beads[] = {"Blank", "1", "2", "3", "4", "5", "6"};
            // Each raw median is printed with no decimals, and -1 becomes "NA". The raw cells are
            // never red.
            for (std::size_t well = 0; well < r.GetMedianValues().size(); ++well) {
                const double median = r.GetMedianValues()[well];
                CString text;
                text.Format("%.0f", median);
                raw.push_back({beads[well], median == -1 ? CString("NA") : text});
            }
            EXPECT_EQ(Rows(dialog), raw);
            EXPECT_TRUE(RedCells(dialog).empty());
        });
    }
    // The failing run has its threshold out of range and red; the other passes.
    const StoredRun failed = Store(1, failing);
    EXPECT_FALSE(failed.reporter->IsSensitivityThersholdWithinSpec());
    Show(failed, [&](CValidationResultsDlg& dialog) {
        EXPECT_EQ(RedCells(dialog), (std::set<Cell>{{4, 2}}));
    });
}

TEST_F(ResultsDialogTest, ClassifyRegionAndDDEfficiencyLists) {
    RunInfos runs;
    // Bead D below its minimum, bead E not measured, DD efficiency below its minimum.
    runs.classify = Classify({{1, 96.04}, {4, 95.5}, {40, 93.1}, {54, 78.4}, {100, -1}}, 70.26);
    const StoredRun run = Store(2, runs);
    Show(run, [&](CValidationResultsDlg& dialog) {
        using S = CClassifySpecData;
        const S& spec = *m_high->GetClassifySpecData();
        EXPECT_EQ(GetText(dialog, 85), "Cl&assify Efficiency");
        EXPECT_EQ(GetText(dialog, 86), "&DD Efficiency");
        EXPECT_EQ(Headers(dialog), (Texts{"Region", "Specification", "Measured Value"}));
        EXPECT_EQ(Rows(dialog), (std::vector<Texts>{
                                    SpecRow(spec, &S::GetBeadASpecStr, "96.0%"),
                                    SpecRow(spec, &S::GetBeadBSpecStr, "95.5%"),
                                    SpecRow(spec, &S::GetBeadCSpecStr, "93.1%"),
                                    SpecRow(spec, &S::GetBeadDSpecStr, "78.4%"),
                                    SpecRow(spec, &S::GetBeadESpecStr, "NA"),
                                }));
        // Only bead D's value is red. The "NA" for bead E stays black.
        EXPECT_EQ(RedCells(dialog), (std::set<Cell>{{3, 2}}));

        Check(dialog, 86, true);
        EXPECT_EQ(Headers(dialog), (Texts{"Parameter", "Specification", "Measured Value"}));
        // A missing region efficiency leaves the DD efficiency unmeasured too.
        const CString dd = run.classify->GetDDEfficiencyVal() == -1 ? "NA" : "70.3%";
        EXPECT_EQ(Rows(dialog), std::vector<Texts>{SpecRow(spec, &S::GetDDEfficiencySpecStr, dd)});
        EXPECT_TRUE(RedCells(dialog).empty());
    });

    RunInfos lowDD;
    // All regions pass, so the region list has no red cells, while the DD efficiency of 70.26
    // fails alone.
    lowDD.classify = Classify({{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}}, 70.26);
    Show(Store(2, lowDD), [&](CValidationResultsDlg& dialog) {
        EXPECT_TRUE(RedCells(dialog).empty());
        Check(dialog, 86, true);
        // Out of specification: never rounded.
        EXPECT_EQ(Rows(dialog)[0][2], "70.26%");
        EXPECT_EQ(RedCells(dialog), (std::set<Cell>{{0, 2}}));
    });
}

TEST_F(ResultsDialogTest, InvalidClassifyRunListsHeadersWithoutRows) {
    RunInfos runs;
    // The instrument did not perform it: its efficiencies say nothing.
    runs.classify = CClassifyRunInfo(CClassifyRunInfo::eClassifyNotPerformed,
                                     {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                     85.0, 612.5, 17000);
    const StoredRun run = Store(2, runs);
    ASSERT_FALSE(run.classify->GetClassifyRunInfo().IsValid());
    // The region mode shows only headers, while the DD mode still has its one row. Switching back
    // empties the list again, so each mode refills the list from scratch.
    Show(run, [&](CValidationResultsDlg& dialog) {
        EXPECT_EQ(Headers(dialog), (Texts{"Region", "Specification", "Measured Value"}));
        EXPECT_TRUE(Rows(dialog).empty());
        Check(dialog, 86, true);
        EXPECT_EQ(Rows(dialog).size(), 1u);
        Check(dialog, 85, true);
        EXPECT_TRUE(Rows(dialog).empty());
    });
}

TEST_F(ResultsDialogTest, FluidicsListShowsCarryOver) {
    const struct {
        unsigned secondWell;
        const char* shown;
        bool red;
    } cases[] = {{10, "0.5%", false}, {95, "4.75%", true}};
    for (const auto& c : cases) {
        RunInfos runs;
        runs.fluidics = Fluidics(c.secondWell);
        const StoredRun run = Store(3, runs);
        Show(run, [&](CValidationResultsDlg& dialog) {
            EXPECT_EQ(Rows(dialog), std::vector<Texts>{SpecRow(
                                        *m_high->GetFluidicsSpecData(),
                                        &CFluidicsSpecData::GetCarryOverSpecString, c.shown)});
            EXPECT_EQ(RedCells(dialog), (c.red ? std::set<Cell>{{0, 2}} : std::set<Cell>{}));
            // Fluidics has no second mode.
            EXPECT_FALSE(Radio(dialog, 86).isVisible());
        });
    }
}

// Each tab keeps its own mode. The reporter's raw mode survives a visit to Classify, Classify
// starts in its region mode whatever Reporter was left in, and Optics always shows its single
// mode.
TEST_F(ResultsDialogTest, ModesAreKeptWhileOtherTabsAreShown) {
    const StoredRun run = Store(4, AllPassing());
    Show(run, [&](CValidationResultsDlg& dialog) {
        SelectItem(dialog, 80, "Reporter  ");
        Check(dialog, 86, true);
        SelectItem(dialog, 80, "Classify  ");
        EXPECT_TRUE(Radio(dialog, 85).isChecked()) << "classify starts with its regions";
        EXPECT_EQ(Rows(dialog).size(), 5u);
        Check(dialog, 86, true);
        SelectItem(dialog, 80, "Optics  ");
        EXPECT_TRUE(Radio(dialog, 85).isChecked());
        EXPECT_FALSE(Radio(dialog, 86).isVisible());
        EXPECT_EQ(Rows(dialog).size(), 7u);

        SelectItem(dialog, 80, "Reporter  ");
        EXPECT_TRUE(Radio(dialog, 86).isChecked());
        EXPECT_EQ(Headers(dialog), (Texts{"Bead", "Median Channel"}));
        SelectItem(dialog, 80, "Classify  ");
        EXPECT_TRUE(Radio(dialog, 86).isChecked());
        EXPECT_EQ(Rows(dialog).size(), 1u);
        EXPECT_EQ(Rows(dialog)[0][0], "DD Efficiency");

        // And back to the first modes.
        Check(dialog, 85, true);
        SelectItem(dialog, 80, "Reporter  ");
        Check(dialog, 85, true);
        SelectItem(dialog, 80, "Classify  ");
        EXPECT_EQ(Rows(dialog).size(), 5u);
        SelectItem(dialog, 80, "Reporter  ");
        EXPECT_EQ(Rows(dialog).size(), 5u);
        EXPECT_EQ(Rows(dialog)[0][0], "Dynamic Range");
    });
}

TEST_F(ResultsDialogTest, ClickingTheShownTabDoesNotRefillTheList) {
    const StoredRun run = Store(4, AllPassing());
    Show(run, [&](CValidationResultsDlg& dialog) {
        QTreeWidget& list = List(dialog);
        // Puts a value of 42 in the third row's user data and makes that row current. A refill
        // rebuilds the items, so the mark is lost if the list is refilled.
        const auto mark = [&] {
            SelectItem(dialog, 83, 2);
            list.topLevelItem(2)->setData(0, Qt::UserRole, 42);
        };
        const auto marked = [&] {
            return list.topLevelItemCount() > 2 &&
                   list.topLevelItem(2)->data(0, Qt::UserRole).toInt() == 42 &&
                   list.currentItem() == list.topLevelItem(2);
        };
        // Clicking the tab already shown leaves the mark in place, so that click did not refill
        // the list.
        mark();
        ClickTab(dialog, 0);
        EXPECT_EQ(ShownTab(dialog), "Optics  ");
        EXPECT_TRUE(marked());
        // A click on another tab does reach the tab control and refills.
        ClickTab(dialog, 2);
        EXPECT_EQ(ShownTab(dialog), "Reporter  ");
        EXPECT_FALSE(marked());
        EXPECT_EQ(Rows(dialog)[0][0], "Dynamic Range");
        mark();
        ClickTab(dialog, 2);
        EXPECT_TRUE(marked());
    });
}

TEST_F(ResultsDialogTest, CreateReportWritesTheRunIntoAWorkbookFromTheTemplate) {
    // Reports go under the test directory, the template is taken from the build's binary
    // directory, and no viewer is set, so saving only writes the file.
    setenv("KXV_REPORT_DIR", (m_dir / "reports").c_str(), 1);
    setenv("KXV_TEMPLATE_DIR", Env("KXV_BIN_DIR").c_str(), 1);
    unsetenv("KXV_SPREADSHEET_VIEWER");
    RunInfos runs = AllPassing();
    runs.optics = Optics(4700);
    const StoredRun run = Store(4, runs);
    // The answer is queued for the message that reports where the file was saved.
    host.QueueAnswer(Answer::Ok);
    Show(run, [&](CValidationResultsDlg& dialog) {
        EXPECT_TRUE(FindControl(dialog, 60).isVisible());
        EXPECT_FALSE(FindControl(dialog, 84).isVisible());
        EXPECT_FALSE(dynamic_cast<QAbstractButton&>(FindControl(dialog, 60)).icon().isNull());
        Click(dialog, 60);
        // Creating the report leaves the dialog open.
        EXPECT_TRUE(dialog.isVisible());
    });
    unsetenv("KXV_REPORT_DIR");
    unsetenv("KXV_TEMPLATE_DIR");
    // Every wait cursor shown while the report was written has been restored.
    EXPECT_EQ(host.WaitCursorDepth(), 0);

    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(m_dir / "reports")) {
        reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    // Named after the run, as `kxv report` names it, not after the moment of the click.
    EXPECT_EQ(reports[0].filename().string(),
              "Validation Report " +
                  run.input->GetValidationDateTime().Format("%Y-%m-%d %H-%M-%S").str() +
                  " UTC.xlsx");
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].spec.text, "The report was saved to " + reports[0].string());

    // The dump is parsed as JSON that maps a cell name to a pair, whose second element is the
    // cell's value. A failed dump leaves nothing to parse and the parse throws.
    const nlohmann::json cells = nlohmann::json::parse(
        Shell("/usr/bin/python3 '" + Env("KXV_SOURCE_DIR") + "/tests/datamanager/cells.py' dump '" +
              reports[0].string() + "'"));
    // The settings cell holds a row number. The value asserted is column B of that row plus the
    // offset, so the checks follow the template's layout instead of fixed rows.
    const auto at = [&](const char* settingsCell, int offset = 0) {
        const int row = cells.at(settingsCell).at(1).get<int>() + offset;
        return cells.at("B" + std::to_string(row)).at(1);
    };
    EXPECT_EQ(at("B10"), "Operator Kim");
    EXPECT_EQ(at("B10", 1), "9999991 (High)");
    // Optics failed, so the overall result is "Failed", while each procedure's own cell matches
    // that procedure's stored result.
    EXPECT_EQ(at("B5"), "Failed");
    EXPECT_EQ(at("B6"), run.reporter->GetResult().str());
    EXPECT_EQ(at("B8"), run.classify->GetResult().str());
    EXPECT_EQ(at("B9"), run.fluidics->GetResult().str());
}

TEST_F(ResultsDialogTest, PrintReportSendsTheReportSheetToThePrintCommand) {
    const fs::path printed = m_dir / "printed.pdf";
    const fs::path printer = m_dir / "print.sh";
    // The print command receives the report file as its first argument. This script copies it to a
    // known path so the test can inspect what was printed.
    std::ofstream(printer) << "#!/bin/sh\ncp \"$1\" '" << printed.string() << "'\n";
    // owner_all includes execute permission, which the shell needs to run the script directly.
    fs::permissions(printer, fs::perms::owner_all);
    setenv("KXV_PRINT_COMMAND", printer.c_str(), 1);
    setenv("KXV_REPORT_DIR", (m_dir / "reports").c_str(), 1);
    setenv("KXV_TEMPLATE_DIR", Env("KXV_BIN_DIR").c_str(), 1);
    // A reporter-only run is enough here.
    const StoredRun run = Store(1, {std::nullopt, Reporter(), std::nullopt, std::nullopt});
    Show(run, [&](CValidationResultsDlg& dialog) { Click(dialog, 84); });
    unsetenv("KXV_PRINT_COMMAND");
    unsetenv("KXV_REPORT_DIR");
    unsetenv("KXV_TEMPLATE_DIR");

    ASSERT_TRUE(fs::exists(printed));
    std::ifstream pdf(printed, std::ios::binary);
    // The fifth byte stays zero after reading four, so the buffer is a terminated string for
    // EXPECT_STREQ.
    char magic[5] = {};
    pdf.read(magic, 4);
    EXPECT_STREQ(magic, "%PDF");
    // Printing alone neither keeps a workbook nor tells the operator anything.
    EXPECT_FALSE(fs::exists(m_dir / "reports"));
    EXPECT_TRUE(host.Messages().empty());
}

// Every text fits its control and no control covers another, on every tab and in every mode,
// with a run that fails everywhere (the longest result texts).
TEST_F(ResultsDialogTest, EveryTextFitsAndNothingOverlaps) {
    RunInfos runs;
    // Low-bead statuses and values far outside every range give the longest result texts and mark
    // every value red.
    runs.optics = COpticalRunInfo(COpticalRunInfo::eOpticalLowBeads2, 14700, 13700, 13900, 116800,
                                  14.25, 15.1, 16.3, 612.5, 17000);
    runs.reporter = CReporterRunInfo(CReporterRunInfo::eReporterLowBeadsBlank,
                                     {25, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000);
    runs.classify = CClassifyRunInfo(CClassifyRunInfo::eClassifyLowBeadsA,
                                     {{1, 6.0}, {4, 5.5}, {40, 3.1}, {54, 2.0}, {100, 100.0}}, 5.0,
                                     612.5, 17000);
    runs.fluidics =
        CFluidicsRunInfo(2000, 1990, CFluidicsRunInfo::eFluidicsLowBeadsWell1, 612.5, 17000);
    const StoredRun run = Store(4, runs);
    Show(run, [&](CValidationResultsDlg& dialog) {
        const QRect tab = Tabs(dialog).geometry();
        // The bar's origin is mapped into dialog coordinates so it can be compared with the
        // geometry of the dialog's children.
        const QRect bar(Tabs(dialog).tabBar()->mapTo(&dialog, QPoint(0, 0)),
                        Tabs(dialog).tabBar()->size());
        // Checks every visible direct child except the tab widget itself. Labels and buttons must
        // be at least as large as their size hint, every control lies inside the dialog, and all
        // controls except the one named "1" lie inside the tab area below the bar. No two controls
        // may intersect.
        const auto check = [&](const char* where) {
            std::vector<QWidget*> controls;
            for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible() && child != &Tabs(dialog)) {
                    controls.push_back(child);
                }
            }
            for (QWidget* control : controls) {
                const std::string what = std::string(where) + " " +
                                         control->metaObject()->className() + " " +
                                         control->objectName().toStdString();
                if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)) {
                    EXPECT_LE(control->sizeHint().width(), control->width()) << what;
                    EXPECT_LE(control->sizeHint().height(), control->height()) << what;
                }
                EXPECT_TRUE(dialog.rect().contains(control->geometry())) << what;
                if (control->objectName() != "1") {
                    EXPECT_TRUE(tab.contains(control->geometry())) << what;
                    EXPECT_GT(control->geometry().top(), bar.bottom()) << what;
                }
                for (QWidget* other : controls) {
                    EXPECT_TRUE(other == control ||
                                !other->geometry().intersects(control->geometry()))
                        << what << " overlaps " << other->objectName().toStdString();
                }
            }
            // Every header and cell text fits its column.
            QTreeWidget& list = List(dialog);
            const QFontMetrics metrics(list.font());
            for (int column = 0; column < list.columnCount(); ++column) {
                EXPECT_LE(list.header()->sectionSizeHint(column), list.columnWidth(column))
                    << where << " header " << column;
                for (int row = 0; row < list.topLevelItemCount(); ++row) {
                    const QString text = list.topLevelItem(row)->text(column);
                    // Each cell's text must be at least 8 pixels narrower than its column, leaving
                    // room for the cell's margins.
                    EXPECT_LT(metrics.horizontalAdvance(text), list.columnWidth(column) - 8)
                        << where << " \"" << text.toStdString() << "\"";
                }
            }
            // The columns together must fit the viewport, so the list never needs to scroll
            // sideways.
            EXPECT_LE(list.header()->length(), list.viewport()->width()) << where;
        };
        // Every tab is checked in its first mode and, where a second mode exists, in that one too.
        // The first mode is then restored before the next tab.
        for (int page = 0; page < Tabs(dialog).count(); ++page) {
            SelectItem(dialog, 80, page);
            const std::string name = ShownTab(dialog).str();
            check(name.c_str());
            if (Radio(dialog, 86).isVisible()) {
                Check(dialog, 86, true);
                check((name + " second mode").c_str());
                Check(dialog, 85, true);
            }
        }
    });
}

}  // namespace

// The first showing records the plain size and confirms that no signature label exists. A second
// dialog is built directly so its lines can be set before DoModal.
TEST_F(ResultsDialogTest, SignatureLinesBelowTheTabsOnlyWhenTheRunHasSome) {
    const StoredRun run = Store(4, AllPassing());
    QSize plain;
    Show(run, [&](CValidationResultsDlg& dialog) {
        plain = dialog.size();
        EXPECT_EQ(dialog.findChild<QLabel*>("signatures"), nullptr);
    });
    const std::vector<std::string> lines = {
        "Rita Reviewer \u2014 reviewed \u2014 2026-12-12 14:05:09 UTC",
        "Ann Admin \u2014 approved \u2014 2026-12-12 15:00:00 UTC, record changed after signing"};
    CValidationResultsDlg dialog(run.input.get(), run.optics.get(), run.reporter.get(),
                                 run.classify.get(), run.fluidics.get());
    dialog.SetSignatureLines(lines);
    host.QueueScript([&](QDialog&) {
        const auto* label = dialog.findChild<QLabel*>("signatures");
        ASSERT_NE(label, nullptr);
        const QStringList shown = label->text().split('\n');
        // The label holds three lines; the second and third are the signature lines, in the order
        // given.
        ASSERT_EQ(shown.size(), 3);
        EXPECT_EQ(shown[1].toStdString(), lines[0]);
        EXPECT_EQ(shown[2].toStdString(), lines[1]);
        const QWidget& tabs = FindControl(dialog, 80);
        const QWidget& close = FindControl(dialog, 1);
        // The label sits between the tabs and the close button. The dialog grows taller than the
        // plain one to make room for it.
        EXPECT_GE(label->geometry().top(), tabs.geometry().bottom());
        EXPECT_LE(label->geometry().bottom(), close.geometry().top());
        EXPECT_LE(close.geometry().bottom(), dialog.height());
        EXPECT_GT(dialog.height(), plain.height());
        // The size hint covers about three lines of the label's font, allowing 2 pixels of slack,
        // and the label is tall enough for its hint.
        EXPECT_GE(label->sizeHint().height(), 3 * label->fontMetrics().height() - 2);
        EXPECT_LE(label->sizeHint().height(), label->height());
    });
    dialog.DoModal();
}
