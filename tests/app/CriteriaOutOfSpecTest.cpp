// Every criterion of every procedure, stored just outside each of its limits: every front end
// prints the value as it is, never rounded onto the limit it fails, with FAIL, and the trend
// judges it out of specification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <QTabWidget>
#include <QTreeWidget>

#include "datamanager/CKXVDataManager.h"
#include "platform/database/KXDatabase.h"
#include "platform/excel/XlsxPackage.h"
#include "platform/ui/DialogDriver.h"
#include "platform/utility/CKaxonInterface.h"
#include "specs/BuiltInSpecs.h"
#include "tests/support/KxvProgram.h"
#include "ui/results/CValidationResultsDlg.h"
#include "validators/Criteria.h"

namespace {

using kxv::criteria::AllCriteria;
using kxv::criteria::AnyCriterion;
using kxv::criteria::Procedure;
using kxv::test::Outcome;
using nlohmann::json;

// The shortest text that reads back as the value.
std::string Exact(double value) {
    // Digits are tried from 1 to 17 significant digits, stopping at the first text that strtod
    // reads back as the same double. For example, 0.1 stops at "0.1", and 17 digits always read
    // back for a double.
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// Where a criterion's verdict is in the JSON of its procedure.
json::json_pointer WithinPointer(const AnyCriterion& criterion) {
    const std::string key = criterion.key;
    // The criterion's name is taken as the part of its key after the first dot.
    const std::string name = key.substr(key.find('.') + 1);
    if (criterion.procedure == Procedure::Reporter) {
        return json::json_pointer("/within/" + name);
    }
    if (name.rfind("bead_", 0) == 0) {
        // The index of the bead comes from the last letter of the name: bead_a gives
        // /beads/0/within and bead_c gives /beads/2/within.
        return json::json_pointer("/beads/" + std::to_string(name.back() - 'a') + "/within");
    }
    return json::json_pointer("/" + name + "/within");
}

const char* ProcedureName(Procedure procedure) {
    switch (procedure) {
        case Procedure::Optics:
            return "optics";
        case Procedure::Reporter:
            return "reporter";
        case Procedure::Classify:
            return "classify";
        case Procedure::Fluidics:
            return "fluidics";
    }
    // This is reached only for a value outside the four listed enumerators.
    return "";
}

// The value just outside a limit: outside by less than any list's last decimal, so that rounded
// it reads as the limit. A carry-over is counted in beads: a billion in the first well.
double JustOutside(const AnyCriterion& c, const kxv::criteria::Limit& limit, bool low) {
    // The step is 1e-7 of the limit's size, but never less than 1e-7. For a high limit of 50 the
    // step is 5e-6, giving 50.000005, while a limit of 0.5 gets 0.5000001.
    const double step = 1e-7 * std::max(1.0, std::fabs(limit.value));
    const double value = low ? limit.value - step : limit.value + step;
    if (c.procedure == Procedure::Fluidics) {
        // A carry-over is a count over a billion beads, so the value is snapped to a whole count.
        // For example, 1.0000001 gives round(10000001) * 100 / 1e9 = 1.0000001, the same value
        // Store writes back as the count of the second well.
        return std::round(value * 1e7) * 100.0 / 1e9;
    }
    return value;
}

class CriteriaOutOfSpecTest : public kxv::test::KxvProgramTest {
protected:
    void SetUp() override {
        KxvProgramTest::SetUp();
        // The manager is local to SetUp, and it is used only to write the two baseline runs into
        // the scratch database.
        CKXVDataManager manager((m_scratch / "validation.mdb").c_str(), false, true);
        // The RevE specification sets are kept for the tests. Only m_high is used here, for
        // judging, for limits and in these runs.
        BuildBuiltInSpec("RevE", m_low, m_high);
        // Two full passing runs at the high target: the trend's baseline, and the run changed.
        for (int hour : {10, 11}) {
            // The 10:00 run is the older one and the 11:00 run the newer one. Store later picks
            // between them by min and max of Date_Time.
            const CValidationInput input = Input(COleDateTime(2026, 12, 12, hour, 0, 0));
            manager.AddOpticalResults(
                input, COptValidator(*m_high->GetOpticsSpecData(),
                                     COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5600, 3700,
                                                     3900, 17000, 4.2, 5.1, 6.3, 612.5, 17000)));
            manager.AddFluidicsResults(
                input,
                CFluidicsValidator(*m_high->GetFluidicsSpecData(),
                                   CFluidicsRunInfo(2000, 10, CFluidicsRunInfo::eFluidicsCompleted,
                                                    612.5, 17000)));
            manager.AddReporterResults(
                input, CRptValidator(
                           *m_high->GetReporterSpecData(),
                           CReporterRunInfo(CReporterRunInfo::eReporterCompleted,
                                            {5, 28, 182, 2010, 5850, 16400, 30000}, 612.5, 17000)));
            manager.AddClassifyResults(
                input,
                CClassifyValidator(
                    *m_high->GetClassifySpecData(),
                    CClassifyRunInfo(CClassifyRunInfo::eClassifyCompleted,
                                     {{1, 96.0}, {4, 95.5}, {40, 93.1}, {54, 92.0}, {100, 91.2}},
                                     85.0, 612.5, 17000)));
        }
    }

    static CValidationInput Input(const COleDateTime& when) {
        const CKXValidationInputInfo info("Operator", "Unrestricted", false, "SN-1", "4.0",
                                          CKXValidationInputInfo::eHighRP1Target, nullptr);
        // Every stored run is under 9999991 and RevE at the high target, matching the spec that
        // m_high holds.
        return CValidationInput(4, info, when, "9999991", "RevE",
                                COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
    }

    // Stores value for the criterion in the newer run (and value + 1 in the older, so that the
    // trend's baseline has a spread), with the verdict stored beside it where one is kept.
    void Store(const AnyCriterion& c, double value) const {
        CKXDatabase database;
        // The database is opened directly with the default key, so a single column can be
        // overwritten without going through the validators.
        database.Open((m_scratch / "validation.mdb").c_str(), "",
                      CKaxonInterface::GetNewKXDatabasePassword(), false);
        char sql[512];
        for (int hour : {10, 11}) {
            // The older run gets value + 1, so the trend's baseline has a spread, while the newer
            // run gets the value under test.
            const double stored = hour == 10 ? value + 1 : value;
            const std::string when = std::string("Date_Time = (select ") +
                                     (hour == 10 ? "min" : "max") + "(Date_Time) from " +
                                     c.stored.table + ")";
            // Writing %.17g keeps the value exact in the SQL, so the stored double matches the one
            // that Exact printed.
            std::snprintf(sql, sizeof sql, "update %s set %s = %.17g where %s", c.stored.table,
                          c.stored.column, stored, when.c_str());
            database.ExecuteSqlCommand(sql);
            if (c.stored.withinColumn != nullptr) {
                // Setting the verdict column to 0 stores the run as failing, as the front ends
                // that read the verdict expect.
                std::snprintf(sql, sizeof sql, "update %s set %s = 0 where %s", c.stored.table,
                              c.stored.withinColumn, when.c_str());
                database.ExecuteSqlCommand(sql);
            }
            // The carry-over is worked out from the wells' counts: a billion beads in the first.
            if (c.procedure == Procedure::Fluidics) {
                // A billion beads in the first well and stored * 1e7 in the second give back
                // stored as the carry-over. For example, 1.0000001 becomes 10000001 beads.
                std::snprintf(sql, sizeof sql,
                              "update FluidicsResults set regionEventsForWellOne = 1000000000, "
                              "regionEventsForWellTwo = %.0f where %s",
                              stored * 1e7, when.c_str());
                database.ExecuteSqlCommand(sql);
            }
        }
    }

    std::string Db() const { return " --db " + Scratch("validation.mdb"); }

    std::unique_ptr<CValidationSpecSet> m_low, m_high;
};

// Whether the results dialog of the newest run lists text red, on any tab in any mode.
bool DialogShowsRed(const std::string& db, const std::string& text) {
    // The database is opened read-only, so the check cannot change the runs that the later
    // commands read.
    const CKXVDataManager manager(db.c_str(), CKXVDataManager::ReadOnly{});
    bool found = false;
    manager.ForEachRunResults({}, [&](const CKXVDataManager::RunResults& run) {
        // Resetting the flag on each run means only the verdict of the last run visited is
        // returned.
        found = false;  // the newest run is visited last
        CValidationResultsDlg dialog(run.input, run.optics, run.reporter, run.classify,
                                     run.fluidics);
        auto* tabs = dialog.findChild<QTabWidget*>("80");
        for (int tab = 0; tabs != nullptr && tab < tabs->count(); ++tab) {
            kxv::ui::SelectItem(dialog, "80", tab);
            for (const char* mode : {"85", "86"}) {
                // A mode is checked only where it is visible, but the list is scanned after each
                // mode either way.
                if (kxv::ui::FindControl(dialog, mode).isVisibleTo(&dialog)) {
                    kxv::ui::Check(dialog, mode, true);
                }
                auto* list = dialog.findChild<QTreeWidget*>("83");
                for (int row = 0; list != nullptr && row < list->topLevelItemCount(); ++row) {
                    const QTreeWidgetItem* item = list->topLevelItem(row);
                    const std::string shown = item->text(2).toStdString();
                    // A match needs the exact text, with or without a trailing %, in column 2,
                    // drawn in pure red, 255, 0, 0.
                    found = found || ((shown == text || shown == text + "%") &&
                                      item->foreground(2).color() == QColor(255, 0, 0));
                }
            }
        }
    });
    return found;
}

// Whether a text cell of the report's sheet shows text.
bool ReportShows(const std::string& path, const std::string& text) {
    const std::unique_ptr<kxv::xlsx::XlsxPackage> workbook = kxv::xlsx::XlsxPackage::Open(path);
    const int sheet = workbook->FindWorksheet("Report");
    // Only text cells are searched, so a value written as a number cell would not be found.
    for (const kxv::xlsx::TextCell& cell : workbook->GetTextCells(sheet)) {
        if (cell.text == text || cell.text == text + "%") {
            return true;
        }
    }
    return false;
}

// The line of text that shows the value; empty when none does.
std::string LineWith(const std::string& text, const std::string& value) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The value as a whole word.
        for (size_t at = line.find(value); at != std::string::npos; at = line.find(value, at + 1)) {
            const size_t end = at + value.size();
            // The value counts as a whole word only at the start of a line or after a space, and
            // only when it ends the line or is followed by a space, comma or %. For example, "1.5"
            // matches in "x 1.5, y" but not in "x 11.5".
            const bool before = at == 0 || line[at - 1] == ' ';
            const bool after =
                end == line.size() || line[end] == ' ' || line[end] == ',' || line[end] == '%';
            if (before && after) {
                return line;
            }
        }
    }
    return "";
}

TEST_F(CriteriaOutOfSpecTest, EveryFrontEndShowsAValueJustOutsideItsLimitUnroundedAsFailing) {
    for (const AnyCriterion& c : AllCriteria()) {
        // Each criterion is checked at each limit it has. Stored values are not reset between
        // criteria, so the newer run gathers the failures of every criterion done before, and each
        // check looks only for the text of the current value.
        const std::optional<kxv::criteria::Limits> limits = c.limits(*m_high, c);
        ASSERT_TRUE(limits) << c.key;
        for (const bool low : {true, false}) {
            const std::optional<kxv::criteria::Limit>& limit = low ? limits->low : limits->high;
            if (!limit) {
                continue;
            }
            const double value = JustOutside(c, *limit, low);
            const std::string exact = Exact(value);
            SCOPED_TRACE(std::string(c.key) + " = " + exact);
            // The value is first confirmed to fail by the criterion's own judge, so every later
            // check is about how the value is shown.
            ASSERT_EQ(c.judge(*m_high, c, value), false);
            Store(c, value);

            const Outcome show = Kxv("show --run latest" + Db());
            ASSERT_EQ(show.exitCode, 0) << show.err;
            // The FAIL must be on the same line as the value, because LineWith returns that line
            // and an empty string when there is none.
            EXPECT_NE(LineWith(show.out, exact).find("FAIL"), std::string::npos) << show.out;

            const std::string procedure = std::string(" --procedure ") + ProcedureName(c.procedure);
            const Outcome results = Kxv("results --last 1" + procedure + Db());
            ASSERT_EQ(results.exitCode, 0) << results.err;
            EXPECT_NE(LineWith(results.out, exact), "") << results.out;

            const Outcome csv = Kxv("results --csv --last 1" + procedure + Db());
            ASSERT_EQ(csv.exitCode, 0) << csv.err;
            EXPECT_NE(csv.out.find(exact), std::string::npos) << csv.out;

            for (const std::string& command :
                 {std::string("show --run latest --json"), "results --json --last 1" + procedure}) {
                const Outcome o = Kxv(command + Db());
                ASSERT_EQ(o.exitCode, 0) << command << o.err;
                json j = json::parse(o.out);
                // The results command gives an array with the newest run last, while show gives an
                // object keyed by procedure name.
                j = j.is_array() ? j.back() : j[ProcedureName(c.procedure)];
                EXPECT_EQ(j.at(WithinPointer(c)), false) << command << j.dump();
            }

            EXPECT_TRUE(DialogShowsRed((m_scratch / "validation.mdb").string(), exact));

            // The report goes to one path each time, and --force is passed with it.
            const Outcome report =
                Kxv("report --run latest --force --out " + Scratch("report.xlsx") + Db());
            ASSERT_EQ(report.exitCode, 0) << report.err;
            EXPECT_TRUE(ReportShows((m_scratch / "report.xlsx").string(), exact));

            const Outcome trend = Kxv(std::string("trend ") + c.key + " --json" + Db());
            ASSERT_EQ(trend.exitCode, 0) << trend.err;
            const json points = json::parse(trend.out)["points"];
            ASSERT_FALSE(points.empty()) << trend.out;
            // The comparison is an exact double comparison, so the trend must carry the stored
            // value without rounding.
            EXPECT_EQ(points.back()["value"], value);
            EXPECT_EQ(points.back()["within_spec"], false) << trend.out;
        }
    }
}

// judge and validate read measurements: every criterion measured as such (the reporter's are
// worked out from its wells' medians, so they cannot be placed at a limit from outside).
TEST_F(CriteriaOutOfSpecTest, JudgeAndValidatePrintAMeasuredValueJustOutsideItsLimitUnrounded) {
    // The passing example is read from the source folder. Each case keeps only the criterion's
    // procedure from it, with one measurement changed.
    std::ifstream file(std::string(std::getenv("KXV_SOURCE_DIR")) +
                       "/examples/reve-high-pass.json");
    const json passing = json::parse(file);
    for (const AnyCriterion& c : AllCriteria()) {
        if (c.procedure == Procedure::Reporter) {
            continue;
        }
        const kxv::criteria::Limits limits = *c.limits(*m_high, c);
        for (const bool low : {true, false}) {
            const std::optional<kxv::criteria::Limit>& limit = low ? limits.low : limits.high;
            if (!limit) {
                continue;
            }
            const double value = JustOutside(c, *limit, low);
            const std::string exact = Exact(value);
            SCOPED_TRACE(std::string(c.key) + " = " + exact);
            const std::string key = c.key;
            const std::string procedure = ProcedureName(c.procedure);
            const std::string name = key.substr(key.find('.') + 1);
            json measured = {{procedure, passing[procedure]}};
            if (c.procedure == Procedure::Fluidics) {
                measured[procedure]["first_well_count"] = 1000000000u;
                measured[procedure]["second_well_count"] =
                    static_cast<unsigned>(std::llround(value * 1e7));
            } else if (name.rfind("bead_", 0) == 0) {
                // The beads by rank: regions in ascending order.
                std::map<int, std::string> regions;
                // Regions are keyed by number strings, so they are reordered numerically. As
                // strings "100" would sort before "4", but this map ranks 4, 40, 100.
                for (const auto& [region, efficiency] : measured[procedure]["regions"].items()) {
                    regions[std::stoi(region)] = region;
                }
                // The last letter of the bead name picks the rank, so bead_b takes the second
                // smallest region.
                const std::string region = std::next(regions.begin(), name.back() - 'a')->second;
                measured[procedure]["regions"][region] = value;
            } else {
                measured[procedure][name] = value;
            }
            const std::string path = Write("measured.json", measured.dump());

            const Outcome judge = Kxv("judge --spec RevE --target high " + path);
            // Exit code 3 is what a failing measurement gives here, unlike the 2 of a refusal.
            EXPECT_EQ(judge.exitCode, 3) << judge.err;
            EXPECT_NE(LineWith(judge.out, exact).find("FAIL"), std::string::npos) << judge.out;

            // The run is written to its own validate.mdb, so the fixture's database and its two
            // runs stay untouched.
            const Outcome validate = Kxv("validate --yes --type " + procedure + " --measurements " +
                                         path + " --db " + Scratch("validate.mdb"));
            EXPECT_EQ(validate.exitCode, 3) << validate.err;
            EXPECT_NE(LineWith(validate.out, exact).find("FAIL"), std::string::npos)
                << validate.out;
        }
    }
}

}  // namespace
