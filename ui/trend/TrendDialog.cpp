// The trend dialog: its widgets are built in the constructor, and Apply (or a new metric)
// loads and shows the series.
#include "ui/trend/TrendDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <limits>

#include "platform/types/COleDateTime.h"
#include "ui/trend/TrendChart.h"

namespace kxv::ui {

// The minimum of 600 x 350 is exactly half of the 1200 x 700 layout that paintEvent scales from,
// so the smallest view shows the chart at half size with its shape kept.
TrendChartView::TrendChartView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(600, 350);
}

// Only the pointer is kept, so the series must outlive the view or be replaced first; TrendDialog
// passes its own m_series and passes null after a failed load. update() schedules a repaint rather
// than drawing now.
void TrendChartView::SetSeries(const kxv::trend::Series* series) {
    m_series = series;
    update();
}

// A null or empty series is painted as a plain white field, so DrawTrendChart is only ever reached
// with at least one point.
void TrendChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_series == nullptr || m_series->points.empty()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // The chart is laid out for 1200 x 700 and scaled to the widget.
    painter.scale(width() / 1200.0, height() / 700.0);
    // The two factors are independent: a 900 x 700 widget gives 0.75 across and 1.0 up, so the
    // drawing is stretched to fill the widget rather than letterboxed.
    DrawTrendChart(painter, QRectF(0, 0, 1200, 700), *m_series);
}

namespace {

// The edit is created without a parent; it is reparented to the dialog when its layout is
// installed. The object name lets the widget be found by name.
QLineEdit* Field(const char* name, const std::string& text, const char* placeholder) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The spin box shows its special value text when it sits at its minimum of 0, so 0 reads as "all"
// or "first 20", matching Request's 0 for none.
QSpinBox* Count(const char* name, long value, const char* none) {
    auto* spin = new QSpinBox;
    spin->setObjectName(name);
    spin->setRange(0, std::numeric_limits<int>::max());
    spin->setSpecialValueText(none);
    spin->setValue(static_cast<int>(value));
    return spin;
}

}  // namespace

TrendDialog::TrendDialog(Loader loader, const Request& initial, QWidget* parent)
    : QDialog(parent), m_loader(std::move(loader)) {
    setWindowTitle("QC Trend");
    m_metric = new QComboBox;
    m_metric->setObjectName("metricList");
    for (const kxv::trend::Metric& metric : kxv::trend::Metrics()) {
        m_metric->addItem(QString("%1  (%2)").arg(metric.name, metric.label), metric.name);
    }
    // An initial metric not in the list gives -1 from findData, and the first metric is chosen
    // instead.
    const int chosen = m_metric->findData(QString::fromStdString(initial.metric));
    m_metric->setCurrentIndex(chosen >= 0 ? chosen : 0);

    m_since = Field("sinceEdit", initial.since, "YYYY-MM-DD");
    m_until = Field("untilEdit", initial.until, "YYYY-MM-DD");
    m_control = Field("controlEdit", initial.control, "newest run's");
    m_serial = Field("serialEdit", initial.serial, "any");
    m_operator = Field("operatorEdit", initial.operatorName, "any");
    m_spec = Field("specEdit", initial.spec, "any");
    m_target = new QComboBox;
    m_target->setObjectName("targetList");
    m_target->addItem("Newest run's", "");
    m_target->addItem("Low", "low");
    m_target->addItem("High", "high");
    // Item data is "", "low" or "high"; an unrecognised initial target gives -1, which max clamps
    // to 0, the newest run's target.
    m_target->setCurrentIndex(
        std::max(0, m_target->findData(QString::fromStdString(initial.target))));
    m_last = Count("lastSpin", initial.last, "all");
    m_baseline = Count("baselineSpin", initial.baseline, "first 20");
    m_apply = new QPushButton("&Apply");
    m_apply->setObjectName("applyButton");
    m_apply->setDefault(true);

    auto* filters = new QFormLayout;
    filters->addRow("&Metric:", m_metric);
    filters->addRow("&Control number:", m_control);
    filters->addRow("RP1 &target:", m_target);
    filters->addRow("&Since:", m_since);
    filters->addRow("&Until:", m_until);
    filters->addRow("Se&rial number:", m_serial);
    filters->addRow("&Operator:", m_operator);
    filters->addRow("S&pecification:", m_spec);
    filters->addRow("&Last runs:", m_last);
    filters->addRow("&Baseline points:", m_baseline);
    // A row with only a widget spans both columns of the form.
    filters->addRow(m_apply);

    m_status = new QLabel;
    m_status->setObjectName("statusLabel");
    m_status->setWordWrap(true);
    m_chart = new TrendChartView;
    m_chart->setObjectName("chartView");
    m_points = new QTableWidget(0, 5);
    m_points->setObjectName("pointsTable");
    m_points->setHorizontalHeaderLabels({"Run", "Value", "z", "Rules", "Within spec"});
    m_points->horizontalHeader()->setStretchLastSection(true);
    m_points->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_points->verticalHeader()->setVisible(false);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_chart);
    splitter->addWidget(m_points);
    // The chart takes three parts of the splitter's height to the table's two.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(m_status);
    right->addWidget(splitter, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    auto* top = new QHBoxLayout;
    top->addLayout(filters);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    resize(1250, 780);

    // The connections are made after the metric index was set, so that setup does not trigger a
    // load; the explicit OnApply call below performs the first one. A metric change reloads at
    // once, while the other filters wait for Apply.
    connect(m_apply, &QPushButton::clicked, this, &TrendDialog::OnApply);
    connect(m_metric, qOverload<int>(&QComboBox::currentIndexChanged), this, &TrendDialog::OnApply);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    OnApply();
}

// The metric comes from the item data, not its "name  (label)" text. Texts are trimmed, so a field
// holding only spaces is passed as "".
TrendDialog::Request TrendDialog::CurrentRequest() const {
    Request request;
    request.metric = m_metric->currentData().toString().toStdString();
    request.since = m_since->text().trimmed().toStdString();
    request.until = m_until->text().trimmed().toStdString();
    request.control = m_control->text().trimmed().toStdString();
    request.serial = m_serial->text().trimmed().toStdString();
    request.operatorName = m_operator->text().trimmed().toStdString();
    request.spec = m_spec->text().trimmed().toStdString();
    request.target = m_target->currentData().toString().toStdString();
    request.last = m_last->value();
    request.baseline = m_baseline->value();
    return request;
}

void TrendDialog::OnApply() {
    kxv::trend::Series series;
    std::string error;
    // The loader fills a local series, so a failed load never leaves a half-filled m_series.
    if (!m_loader(CurrentRequest(), series, error)) {
        // The last good series stays out of view: it no longer answers the filters.
        m_hasSeries = false;
        m_series = kxv::trend::Series();
        m_status->setText(QString::fromStdString(error));
        m_chart->SetSeries(nullptr);
        m_points->setRowCount(0);
        return;
    }
    m_series = std::move(series);
    m_hasSeries = true;
    // A point counts as rejected if any rejecting rule fires on it. It counts as a warning only
    // when its rules equal k1_2s exactly.
    size_t warnings = 0, rejected = 0;
    for (const auto& point : m_series.points) {
        rejected += kxv::trend::IsRejecting(point.rules) ? 1 : 0;
        warnings += point.rules == kxv::trend::k1_2s ? 1 : 0;
    }
    m_status->setText(QString("%1 points, %2 rejected, %3 warnings; baseline of %4: mean %5, SD %6")
                          .arg(m_series.points.size())
                          .arg(rejected)
                          .arg(warnings)
                          .arg(m_series.baseline.n)
                          .arg(m_series.baseline.mean, 0, 'g', 6)
                          .arg(m_series.baseline.sd, 0, 'g', 6));
    // The view holds the address of the member m_series. Later loads assign into that same object,
    // so the pointer stays valid for the dialog's lifetime.
    m_chart->SetSeries(&m_series);
    FillTable();
}

void TrendDialog::FillTable() {
    // The row count is set before the items are placed, and each cell gets its own new item, which
    // the table then owns.
    m_points->setRowCount(static_cast<int>(m_series.points.size()));
    int row = 0;
    for (const auto& point : m_series.points) {
        QString rules;
        for (const std::string& rule : kxv::trend::RuleNames(point.rules)) {
            rules += (rules.isEmpty() ? "" : " ") + QString::fromStdString(rule);
        }
        // With no verdict the cell is blank; otherwise it shows "yes", or "NO" in capitals so a
        // failure stands out.
        const QString within = !point.withinSpec ? "" : *point.withinSpec ? "yes" : "NO";
        const QString cells[] = {
            QString::fromStdString(COleDateTime(point.dateTime).Format("%Y-%m-%dT%H:%M:%SZ").str()),
            QString::number(point.value, 'g', 10), QString::number(point.z, 'f', 2), rules, within};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Every cell of the row shares one colour: red for any rejecting rule, amber for any
            // other rule that fires, and the default background when none fires.
            if (kxv::trend::IsRejecting(point.rules)) {
                item->setBackground(QColor(255, 215, 215));
            } else if (point.rules != 0) {
                item->setBackground(QColor(255, 236, 190));
            }
            m_points->setItem(row, column, item);
        }
        ++row;
    }
}

}  // namespace kxv::ui
