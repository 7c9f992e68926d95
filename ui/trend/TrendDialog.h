// TrendDialog: a QC trend on the desktop. The metric is chosen from a list, the runs by the
// same filters the kxv trend command takes; the dialog shows the Levey-Jennings chart and a
// table of the points with their z-scores, rules and specification verdicts. Where the
// series comes from is the caller's: a loader turns the filters into a judged series.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

#include "validators/TrendSeries.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kxv::ui {

// Paints the chart of a series, scaled to the widget.
class TrendChartView : public QWidget {
public:
    explicit TrendChartView(QWidget* parent = nullptr);
    void SetSeries(const kxv::trend::Series* series);  // null: nothing to show

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const kxv::trend::Series* m_series = nullptr;
};

class TrendDialog : public QDialog {
    Q_OBJECT
public:
    // The filters as typed: texts are passed on unchecked; target "", "low" or "high";
    // last and baseline 0 for none.
    struct Request {
        std::string metric;
        std::string since, until, control, serial, operatorName, spec, target;
        long last = 0;
        long baseline = 0;
    };
    // Fills series for a request, or returns false with a line for the operator.
    using Loader =
        std::function<bool(const Request& request, kxv::trend::Series& series, std::string& error)>;

    TrendDialog(Loader loader, const Request& initial, QWidget* parent = nullptr);

    // What the dialog shows now; valid after a load that succeeded.
    const kxv::trend::Series& GetSeries() const { return m_series; }
    bool HasSeries() const { return m_hasSeries; }

private slots:
    void OnApply();

private:
    Request CurrentRequest() const;
    void FillTable();

    Loader m_loader;
    kxv::trend::Series m_series;
    bool m_hasSeries = false;

    QComboBox* m_metric;
    QLineEdit* m_since;
    QLineEdit* m_until;
    QLineEdit* m_control;
    QLineEdit* m_serial;
    QLineEdit* m_operator;
    QLineEdit* m_spec;
    QComboBox* m_target;
    QSpinBox* m_last;
    QSpinBox* m_baseline;
    QPushButton* m_apply;
    QLabel* m_status;
    TrendChartView* m_chart;
    QTableWidget* m_points;
};

}  // namespace kxv::ui
