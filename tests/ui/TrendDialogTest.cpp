// The trend dialog driven through its controls, on series read from a real validation
// database.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "specs/BuiltInSpecs.h"
#include "ui/trend/TrendDialog.h"

namespace {

using kxv::ui::TrendDialog;

// Each test gets a fresh database in its own temporary folder, holding twelve completed
// high-target optical runs for one control number and one instrument; the loader closure below
// reads series from that database and counts every call in m_loads.
class TrendDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // Set before the manager is built and removed only after it is destroyed, so it is present
        // for the manager's whole life.
        setenv("KXV_DB_PASSWORD", "trend-dialog-test", 1);
        m_manager = std::make_unique<CKXVDataManager>(
            m_folder.filePath("KXValidationData.mdb").toStdString(), false, true);
        std::unique_ptr<CValidationSpecSet> low, high;
        // Only the high half of the specification is used, to judge each run's optics.
        BuildBuiltInSpec("RevE", low, high);
        // 12 high runs: RP1 CV alternating 6.0 and 6.4, then 7.5 (far out); DD median rising.
        for (int day = 1; day <= 12; ++day) {
            const CKXValidationInputInfo info("Ann", "Unrestricted", false, "SN-1", "4.0",
                                              CKXValidationInputInfo::eHighRP1Target, nullptr);
            const CValidationInput input(0, info, COleDateTime(2026, 10, day, 9, 0, 0), "9999991",
                                         "RevE", COleDateTime(2008, 10, 15, 0, 0, 0), false, true);
            // Odd days give 6.0 and even days 6.4, so the first eleven runs average 68/11 ≈ 6.18;
            // day 12 gives 7.5, the point the rules must flag.
            const double cv = day == 12 ? 7.5 : day % 2 ? 6.0 : 6.4;
            // The value that grows by ten a day (5010 on day 1) is what the dd_median check
            // expects as its first point.
            m_manager->AddOpticalResults(
                input,
                COptValidator(*high->GetOpticsSpecData(),
                              COpticalRunInfo(COpticalRunInfo::eOpticalCompleted, 5000 + day * 10,
                                              3700, 3900, 16800, 4.2, 5.1, cv, 612.5, 17000)));
        }
    }
    // The manager is released before the variable is unset, so the database it holds is closed
    // first.
    void TearDown() override {
        m_manager.reset();
        unsetenv("KXV_DB_PASSWORD");
    }

    // Reads the series as the program does; only the filters these tests use.
    TrendDialog::Loader Loader() {
        // Maps the dialog's Request onto a TrendQuery: the metric found by name, the
        // control-number filter, the newest-N limit and, only when asked, a baseline count.
        return [this](const TrendDialog::Request& request, kxv::trend::Series& series,
                      std::string& error) {
            // Counted before anything can fail, so a test can see that a failing Apply still made
            // exactly one load.
            ++m_loads;
            CKXVDataManager::TrendQuery query;
            query.metric = kxv::trend::FindMetric(request.metric);
            query.filter.controlNumber = request.control;
            query.last = request.last;
            // Zero or less leaves the baseline unasked, so the manager's own default applies.
            if (request.baseline > 0) {
                query.baseline.count = static_cast<size_t>(request.baseline);
                query.baseline.countAsked = true;
            }
            try {
                // An empty result and a thrown TrendError both end as false with a message, which
                // the dialog shows in its status label.
                if (!m_manager->GetTrendSeries(query, series)) {
                    error = "no completed result fits the filters";
                    return false;
                }
                return true;
            } catch (const kxv::trend::TrendError& e) {
                error = e.what();
                return false;
            }
        };
    }

    template <typename Widget>
    Widget* Child(QWidget& dialog, const char* name) {
        auto* widget = dialog.findChild<Widget*>(name);
        // A missing widget records a non-fatal failure naming it and the null pointer is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<CKXVDataManager> m_manager;
    int m_loads = 0;
};

TEST_F(TrendDialogTest, ShowsTheChosenMetricsPointsAndRules) {
    TrendDialog::Request initial;
    initial.metric = "optics.rp1_cv";
    // A baseline of 11 covers every run but the last, so the 7.5 run is judged against the
    // alternating ones.
    initial.baseline = 11;  // all but the far one
    TrendDialog dialog(Loader(), initial);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* table = Child<QTableWidget>(dialog, "pointsTable");
    auto* status = Child<QLabel>(dialog, "statusLabel");
    ASSERT_EQ(table->rowCount(), 12);
    EXPECT_EQ(table->item(0, 0)->text(), "2026-10-01T09:00:00Z");
    EXPECT_EQ(table->item(11, 1)->text(), "7.5");
    // The last row breaks both 1-2s and 1-3s and is rejected; the first row breaks nothing and
    // shows an empty cell.
    EXPECT_EQ(table->item(11, 3)->text(), "1-2s 1-3s");
    EXPECT_EQ(table->item(11, 4)->text(), "yes");
    EXPECT_EQ(table->item(0, 3)->text(), "");
    EXPECT_TRUE(status->text().startsWith("12 points, 1 rejected, 0 warnings"))
        << status->text().toStdString();
    EXPECT_EQ(dialog.GetSeries().metric, "optics.rp1_cv");

    // Another metric from the list loads at once.
    auto* metrics = Child<QComboBox>(dialog, "metricList");
    // Changing the metric reloads without Apply, and the dd_median column starts at 5010.
    metrics->setCurrentIndex(metrics->findData("optics.dd_median"));
    EXPECT_EQ(dialog.GetSeries().metric, "optics.dd_median");
    EXPECT_EQ(table->item(0, 1)->text(), "5010");

    // Filters apply with the Apply button: the newest 4, a baseline of the first 3.
    Child<QSpinBox>(dialog, "lastSpin")->setValue(4);
    Child<QSpinBox>(dialog, "baselineSpin")->setValue(3);
    // The spin boxes take effect only on Apply; the newest four of twelve runs start at the ninth.
    QTest::mouseClick(Child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 0)->text(), "2026-10-09T09:00:00Z");
    EXPECT_EQ(dialog.GetSeries().baseline.n, 3u);
    EXPECT_TRUE(dialog.HasSeries());
}

TEST_F(TrendDialogTest, AFilterThatFitsNothingSaysSoAndClearsTheView) {
    TrendDialog::Request initial;
    initial.metric = "optics.rp1_cv";
    TrendDialog dialog(Loader(), initial);
    // Building the dialog already loaded once; the snapshot lets the check count only the Apply.
    const int loads = m_loads;
    Child<QLineEdit>(dialog, "controlEdit")->setText("1234567");
    QTest::mouseClick(Child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
    EXPECT_EQ(m_loads, loads + 1);
    EXPECT_FALSE(dialog.HasSeries());
    EXPECT_EQ(Child<QTableWidget>(dialog, "pointsTable")->rowCount(), 0);
    // The status label shows the loader's message as it stands, and the table is emptied.
    EXPECT_EQ(Child<QLabel>(dialog, "statusLabel")->text(), "no completed result fits the filters");

    // A baseline larger than the series is refused with the reason.
    Child<QLineEdit>(dialog, "controlEdit")->clear();
    // Forty exceeds the twelve stored points, so the manager refuses it and its reason reaches the
    // status label.
    Child<QSpinBox>(dialog, "baselineSpin")->setValue(40);
    QTest::mouseClick(Child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.HasSeries());
    EXPECT_NE(Child<QLabel>(dialog, "statusLabel")->text().toStdString().find("asks for 40 points"),
              std::string::npos);
}

}  // namespace
