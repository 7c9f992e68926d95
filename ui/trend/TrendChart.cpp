// Levey-Jennings chart drawing and its files.
#include "ui/trend/TrendChart.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/io/DurableFile.h"
#include "platform/types/COleDateTime.h"

namespace kxv::ui {

namespace {

using kxv::trend::Series;

// The value line and the point colours: a point is drawn in the in-control, warning or rejected
// colour according to its rule bits.
const QColor kValueLine(70, 100, 150);
const QColor kInControl(40, 80, 160);
const QColor kWarning(255, 176, 0);   // amber
const QColor kRejected(210, 30, 30);  // red
// Line colours for the mean, the ±1, ±2 and ±3 SD lines and the specification limits.
const QColor kMean(20, 20, 20);
const QColor kOneSd(150, 150, 150);
const QColor kTwoSd(230, 140, 0);
const QColor kThreeSd(200, 40, 40);
const QColor kSpec(110, 40, 170);

// The file chart's size: pixels for SVG and PNG, and points for PDF, whose resolution is set to 72
// so that both give the same layout.
constexpr int kWidth = 1200;
constexpr int kHeight = 700;

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Six significant digits in the shortest form: 0.1 + 0.2 prints as "0.3" and 1234567 as
// "1.23457e+06".
QString Number(double value) {
    return QString::number(value, 'g', 6);
}

// About `count` round steps between lo and hi.
std::vector<double> Ticks(double lo, double hi, int count) {
    // Picks the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that is no smaller than the
    // raw step. Example: lo 0, hi 7.3, count 8 gives raw 0.9125 and magnitude 0.1; 0.1, 0.2, 0.25
    // and 0.5 are too small, so the step is 1.0 and the ticks are 0 to 7.
    const double raw = (hi - lo) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    }
    std::vector<double> ticks;
    // The tolerance keeps a tick equal to hi when repeated addition overshoots it slightly, and
    // values within the tolerance of zero snap to 0.0, so the label reads "0" rather than a tiny
    // number.
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
        ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

struct Legend {
    QString text;
    QPen pen;
    // A default QColor is invalid, so entries that leave it out draw no marker.
    QColor marker;  // a point marker instead of a line when valid
};

// Saves the painter's state (the chart restores it), clears the area and sets the text font;
// the plot's rectangle within the area, room left for the title, axes and legend.
QRectF BeginChart(QPainter& painter, const QRectF& area) {
    // Each Draw function that calls this ends with painter.restore(), so the antialiasing, font,
    // pen and clip set here do not leak to the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(area, Qt::white);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    // Margins: 90 left for the value labels, 50 top for the title, 210 right for the legend and 75
    // bottom for the date labels and axis name. For the 1200 by 700 file chart this gives a plot
    // from x 90 to 990 and y 50 to 625.
    return area.adjusted(90, 50, -210, -75);
}

// Where values and dates fall on the plot.
struct Scale {
    QRectF plot;
    double lo, hi;       // values, bottom to top
    double first, last;  // OLE dates, left to right, xPad beyond the outermost points
    double xPad;
    // Maps first to the plot's left edge and last to its right edge, in OLE date units, which are
    // days.
    double X(double date) const {
        return plot.left() + (date - first) / (last - first) * plot.width();
    }
    // Inverted because screen y grows downward: lo maps to the plot's bottom and hi to its top.
    double Y(double value) const {
        return plot.bottom() - (value - lo) / (hi - lo) * plot.height();
    }
};

// The title, the value grid and ticks, the date ticks, the frame and the axes' names.
void DrawFrame(QPainter& painter, const QRectF& area, const Scale& scale, size_t points,
               const QString& title, const QString& valueName) {
    // Keeps the body font so the bold title font is switched back after the title is drawn.
    const QFont font = painter.font();
    QFont titleFont = font;
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left() + 10, area.top() + 8, area.width() - 20, 26),
                     Qt::AlignHCenter | Qt::AlignVCenter, title);
    painter.setFont(font);

    const QRectF& plot = scale.plot;
    painter.setPen(QPen(QColor(235, 235, 235), 1));
    // The grid lines and their labels come from the same Ticks call, so each label sits on its
    // line.
    for (double tick : Ticks(scale.lo, scale.hi, 8)) {
        painter.drawLine(QPointF(plot.left(), scale.Y(tick)), QPointF(plot.right(), scale.Y(tick)));
    }
    painter.setPen(Qt::black);
    for (double tick : Ticks(scale.lo, scale.hi, 8)) {
        painter.drawText(QRectF(plot.left() - 84, scale.Y(tick) - 9, 76, 18),
                         Qt::AlignRight | Qt::AlignVCenter, Number(tick));
    }
    // Dates alone for a long history; the time of day, to the second, for a short one.
    const double span = scale.last - scale.first;
    // The span is in days: three days or more shows dates only; 0.1 day (2.4 hours) or more shows
    // month, day, hour and minute; anything shorter shows the time to the second.
    const char* const dateFormat = span >= 3.0   ? "%Y-%m-%d"
                                   : span >= 0.1 ? "%m-%d %H:%M"
                                                 : "%H:%M:%S";
    // Between 2 and 6 date ticks, never more than there are points unless there are fewer than
    // two: 30 points give 6, and one point gives 2.
    const int dateTicks = std::max(2, std::min(6, static_cast<int>(points)));
    for (int i = 0; i < dateTicks; ++i) {
        // Spreads the ticks between the outermost points by leaving out xPad at each end, so the
        // first tick falls on the earliest point and the last tick on the latest.
        const double date =
            scale.first + scale.xPad + (span - 2 * scale.xPad) * i / (dateTicks - 1);
        const CString label = COleDateTime(date).Format(dateFormat);
        const double x = scale.X(date);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 5));
        painter.drawText(QRectF(x - 60, plot.bottom() + 7, 120, 18), Qt::AlignHCenter,
                         QString::fromStdString(label.str()));
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plot);
    painter.drawText(QRectF(plot.left(), plot.bottom() + 34, plot.width(), 20), Qt::AlignHCenter,
                     "Run date (UTC)");
    painter.save();
    // The rotation is kept between save and restore, so the value axis's name is drawn vertically
    // without turning anything drawn later.
    painter.translate(area.left() + 18, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -10, plot.height(), 20), Qt::AlignHCenter,
                     valueName);
    painter.restore();
}

// The legend, right of the plot, from top down; where it ends.
double DrawLegend(QPainter& painter, const QRectF& area, double lx, double ly,
                  const std::vector<Legend>& legend) {
    painter.setBrush(Qt::NoBrush);
    for (const Legend& entry : legend) {
        if (entry.pen.style() != Qt::NoPen) {
            painter.setPen(entry.pen);
            painter.drawLine(QPointF(lx, ly + 9), QPointF(lx + 28, ly + 9));
        }
        if (entry.marker.isValid()) {
            painter.setPen(QPen(entry.marker.darker(130), 1));
            painter.setBrush(entry.marker);
            painter.drawEllipse(QPointF(lx + 14, ly + 9), 4.5, 4.5);
            painter.setBrush(Qt::NoBrush);
        }
        painter.setPen(Qt::black);
        // Text wraps inside a box at most 40 high; the next entry moves down by the wrapped height
        // plus 6, and never by less than 22.
        const QRectF box(lx + 36, ly, area.right() - lx - 40, 40);
        const QRectF used = painter.boundingRect(box, Qt::TextWordWrap, entry.text);
        painter.drawText(box, Qt::TextWordWrap, entry.text);
        ly += std::max(22.0, used.height() + 6);
    }
    return ly;
}

}  // namespace

std::string TrendChartTitle(const Series& series) {
    std::string title = series.metric + "  -  control " + series.controlNumber + ", " +
                        series.target + " RP1 target";
    title += series.instrument.empty() ? "" : ", instrument " + series.instrument;
    return title;
}

void DrawTrendChart(QPainter& painter, const QRectF& area, const Series& series) {
    const QRectF plot = BeginChart(painter, area);
    // Mean and SD come from the series' baseline, not from the points drawn, so points can lie far
    // outside the SD lines.
    const double mean = series.baseline.mean;
    const double sd = series.baseline.sd;

    // The value range: 3.5 SD around the mean, every point, and the specification's limits
    // when they lie near enough to be drawn without squeezing the points flat.
    double lo = mean - 3.5 * sd, hi = mean + 3.5 * sd;
    // The range grows to include every point, so none of them is clipped.
    for (const auto& point : series.points) {
        lo = std::min(lo, point.value);
        hi = std::max(hi, point.value);
    }
    struct SpecLine {
        double value;
        QString name;
        bool drawn;
    };
    std::vector<SpecLine> specLines;
    if (series.limits) {
        if (series.limits->low)
            specLines.push_back({series.limits->low->value, "low", false});
        if (series.limits->high)
            specLines.push_back({series.limits->high->value, "high", false});
    }
    for (SpecLine& line : specLines) {
        // A limit is drawn, and widens the range, only within 8 SD of the mean. With mean 6.2 and
        // SD 0.2, a limit of 4.0 is 2.2 away, beyond 1.6, and is listed as off scale, while 7.5 is
        // 1.3 away and is drawn.
        line.drawn = std::fabs(line.value - mean) <= 8 * sd;
        if (line.drawn) {
            lo = std::min(lo, line.value);
            hi = std::max(hi, line.value);
        }
    }
    // 4% of the range is added above and below, so extreme points do not touch the frame.
    const double pad = (hi - lo) * 0.04;
    lo -= pad;
    hi += pad;

    // Points are taken in stored order, so the first and last points set the date span; an empty
    // series gets the span 0 to 1.
    double first = series.points.empty() ? 0 : series.points.front().dateTime;
    double last = series.points.empty() ? 1 : series.points.back().dateTime;
    // A single point, or points that all share one time, would make last equal to first and divide
    // by zero in X; widening by a day centres them instead.
    if (last - first < 1e-9) {
        first -= 0.5;
        last += 0.5;
    }
    // 2% of the span on each side keeps the outer markers off the frame; DrawFrame subtracts it
    // again to place the date ticks.
    const double xPad = (last - first) * 0.02;
    first -= xPad;
    last += xPad;
    const Scale scale{plot, lo, hi, first, last, xPad};
    const auto X = [&](double date) { return scale.X(date); };
    const auto Y = [&](double value) { return scale.Y(value); };

    const kxv::trend::Metric* metric = kxv::trend::FindMetric(series.metric);
    // When FindMetric returns null, the raw metric name labels the value axis.
    DrawFrame(painter, area, scale, series.points.size(), Text(TrendChartTitle(series)),
              metric ? metric->label : Text(series.metric));

    // Baseline lines, then the specification's limits.
    std::vector<Legend> legend;
    const auto HorizontalLine = [&](double value, const QPen& pen) {
        painter.setPen(pen);
        painter.drawLine(QPointF(plot.left(), Y(value)), QPointF(plot.right(), Y(value)));
    };
    const QPen meanPen(kMean, 1.6);
    const QPen onePen(kOneSd, 1.0, Qt::DotLine);
    const QPen twoPen(kTwoSd, 1.2);
    const QPen threePen(kThreeSd, 1.4);
    HorizontalLine(mean, meanPen);
    for (int k : {1, 2, 3}) {
        const QPen& pen = k == 1 ? onePen : k == 2 ? twoPen : threePen;
        HorizontalLine(mean + k * sd, pen);
        HorizontalLine(mean - k * sd, pen);
    }
    legend.push_back({"Mean " + Number(mean), meanPen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b11 SD"), onePen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b12 SD"), twoPen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b13 SD"), threePen, QColor()});
    const QPen specPen(kSpec, 1.4, Qt::DashLine);
    for (const SpecLine& line : specLines) {
        if (line.drawn) {
            HorizontalLine(line.value, specPen);
        }
        // Every limit gets a legend entry, including those not drawn, so an off-scale limit is
        // still shown with its value.
        legend.push_back(
            {"Spec " + line.name + " " + Number(line.value) + (line.drawn ? "" : " (off scale)"),
             specPen, QColor()});
    }

    // The points, joined in order, then their markers over the line.
    painter.setClipRect(plot.adjusted(-6, -6, 6, 6));
    // A line needs at least two points; a single point still gets its marker below.
    if (series.points.size() > 1) {
        QPainterPath path;
        path.moveTo(X(series.points[0].dateTime), Y(series.points[0].value));
        for (size_t i = 1; i < series.points.size(); ++i) {
            path.lineTo(X(series.points[i].dateTime), Y(series.points[i].value));
        }
        painter.setPen(QPen(kValueLine, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    for (const auto& point : series.points) {
        // Rejecting rule bits take precedence; any other bits that are set mark a warning, and
        // none mark the point in control.
        const QColor color = kxv::trend::IsRejecting(point.rules) ? kRejected
                             : point.rules != 0                   ? kWarning
                                                                  : kInControl;
        painter.setPen(QPen(color.darker(130), 1));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(X(point.dateTime), Y(point.value)), 4.5, 4.5);
    }
    // Clipping is switched off here because the legend lies outside the plot's clip rectangle.
    painter.setClipping(false);
    legend.push_back({"Value", QPen(kValueLine, 1.2), kInControl});
    legend.push_back({"1-2s warning", QPen(Qt::NoPen), kWarning});
    legend.push_back({"Rejected (1-3s, 2-2s, R-4s, 4-1s, 10-x)", QPen(Qt::NoPen), kRejected});

    const double lx = plot.right() + 16;
    double ly = DrawLegend(painter, area, lx, plot.top() + 4, legend);
    painter.setPen(Qt::black);
    ly += 8;
    // The baseline's point count and SD appear under the legend; the mean is already in the first
    // legend entry.
    const QString baseline = QString("Baseline: %1 points\nSD %2")
                                 .arg(series.baseline.n)
                                 .arg(Number(series.baseline.sd));
    painter.drawText(QRectF(lx, ly, area.right() - lx - 4, 40), Qt::AlignLeft, baseline);
    painter.drawText(
        QRectF(lx, ly + 44, area.right() - lx - 4, 40), Qt::TextWordWrap,
        series.specification.empty() ? QString() : "Specification " + Text(series.specification));
    // Pairs with the save in BeginChart.
    painter.restore();
}

namespace {

// One colour per instrument, none of them the rules' amber and red; after ten the markers
// change shape.
const QColor kInstrumentColours[] = {
    {31, 119, 180},  {44, 160, 44},  {148, 103, 189}, {140, 86, 75}, {227, 119, 194},
    {127, 127, 127}, {150, 150, 20}, {23, 170, 190},  {0, 0, 128},   {0, 110, 100}};
// Ten colours, so instrument i takes colour i % 10.
constexpr size_t kColours = sizeof kInstrumentColours / sizeof kInstrumentColours[0];

void DrawMarker(QPainter& painter, const QPointF& at, size_t instrument, double r) {
    // Each block of ten instruments gets the next shape: instruments 0 to 9 are circles, 10 to 19
    // squares, 20 to 29 diamonds, and 30 starts circles again; instrument 23 is colour 3 as a
    // diamond.
    switch (instrument / kColours % 3) {
        case 0:
            painter.drawEllipse(at, r, r);
            break;
        case 1:
            painter.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
            break;
        default:
            // The diamond's points reach one unit beyond r so it looks about as large as the
            // circle and square.
            painter.drawPolygon(
                QPolygonF({QPointF(at.x(), at.y() - r - 1), QPointF(at.x() + r + 1, at.y()),
                           QPointF(at.x(), at.y() + r + 1), QPointF(at.x() - r - 1, at.y())}));
    }
}

}  // namespace

// One series gets the single-instrument title; otherwise the control and target are named only
// when every series shares them.
std::string TrendChartTitle(const std::vector<Series>& all) {
    if (all.size() == 1) {
        return TrendChartTitle(all.front());
    }
    std::string title = (all.empty() ? std::string() : all.front().metric) + "  -  " +
                        std::to_string(all.size()) + " instruments";
    // Compares the chosen string member of each series against the first series, through a pointer
    // to member.
    const auto same = [&](std::string Series::*field) {
        return std::all_of(all.begin(), all.end(),
                           [&](const Series& s) { return s.*field == all.front().*field; });
    };
    if (!all.empty() && same(&Series::controlNumber)) {
        title += ", control " + all.front().controlNumber;
    }
    if (!all.empty() && same(&Series::target)) {
        title += ", " + all.front().target + " RP1 target";
    }
    return title;
}

// One series delegates to the absolute-value chart; several are plotted as z-scores, so
// instruments with different means share one axis.
void DrawLabTrendChart(QPainter& painter, const QRectF& area, const std::vector<Series>& all) {
    if (all.size() == 1) {
        DrawTrendChart(painter, area, all.front());
        return;
    }
    const QRectF plot = BeginChart(painter, area);
    // The range starts at ±3.5, so the ±3 SD lines always fit; non-finite z values are left out of
    // the range but still count toward the dates.
    double lo = -3.5, hi = 3.5;
    double first = HUGE_VAL, last = -HUGE_VAL;
    size_t count = 0;
    for (const Series& series : all) {
        for (const auto& point : series.points) {
            if (std::isfinite(point.z)) {
                lo = std::min(lo, point.z);
                hi = std::max(hi, point.z);
            }
            first = std::min(first, point.dateTime);
            last = std::max(last, point.dateTime);
            ++count;
        }
    }
    // With no points, first and last are still ±HUGE_VAL, so they are reset to 0 and 1.
    if (count == 0) {
        first = 0;
        last = 1;
    }
    if (last - first < 1e-9) {
        first -= 0.5;
        last += 0.5;
    }
    const double pad = (hi - lo) * 0.04;
    const double xPad = (last - first) * 0.02;
    const Scale scale{plot, lo - pad, hi + pad, first - xPad, last + xPad, xPad};
    const kxv::trend::Metric* metric = kxv::trend::FindMetric(all.front().metric);
    DrawFrame(painter, area, scale, count, Text(TrendChartTitle(all)),
              (metric ? QString(metric->label) : Text(all.front().metric)) +
                  ": SD from each instrument's mean");

    // The mean and SD lines that every instrument shares in z-scores.
    std::vector<Legend> legend;
    const QPen meanPen(kMean, 1.6);
    const QPen onePen(kOneSd, 1.0, Qt::DotLine);
    const QPen twoPen(kTwoSd, 1.2);
    const QPen threePen(kThreeSd, 1.4);
    // In z-scores the mean is 0 and k SD is just ±k; for k 0 the same line is drawn twice.
    for (int k : {0, 1, 2, 3}) {
        painter.setPen(k == 0 ? meanPen : k == 1 ? onePen : k == 2 ? twoPen : threePen);
        for (int sign : {1, -1}) {
            painter.drawLine(QPointF(plot.left(), scale.Y(sign * k)),
                             QPointF(plot.right(), scale.Y(sign * k)));
        }
    }
    legend.push_back({"Instrument's mean", meanPen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b11 SD"), onePen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b12 SD"), twoPen, QColor()});
    legend.push_back({QString::fromUtf8("\u00b13 SD"), threePen, QColor()});

    // Each instrument's points joined in order, then the markers, ringed where a rule fires.
    painter.setClipRect(plot.adjusted(-8, -8, 8, 8));
    for (size_t i = 0; i < all.size(); ++i) {
        // Both the colour and the marker shape depend only on the instrument's index, so they
        // match its entry in the list drawn below.
        const QColor colour = kInstrumentColours[i % kColours];
        const auto& points = all[i].points;
        // A polyline, not a path: a path of many crossing strokes is filled as one shape, and
        // that takes seconds on an image.
        QPolygonF line;
        for (const auto& point : points) {
            line << QPointF(scale.X(point.dateTime), scale.Y(point.z));
        }
        QPen pen(colour, 1);
        // A cosmetic pen stays one device pixel wide under any transform.
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        for (const auto& point : points) {
            const QPointF at(scale.X(point.dateTime), scale.Y(point.z));
            // The ring is drawn before the filled marker, so the marker sits on top and the ring
            // shows around it.
            if (point.rules != 0) {
                painter.setPen(
                    QPen(kxv::trend::IsRejecting(point.rules) ? kRejected : kWarning, 2.4));
                painter.setBrush(Qt::NoBrush);
                DrawMarker(painter, at, i, 7.5);
            }
            painter.setPen(QPen(colour.darker(130), 1));
            painter.setBrush(colour);
            DrawMarker(painter, at, i, 4);
        }
    }
    painter.setClipping(false);
    legend.push_back({"1-2s warning", QPen(kWarning, 2.4), QColor()});
    legend.push_back({"Rejected (1-3s, 2-2s, R-4s, 4-1s, 10-x)", QPen(kRejected, 2.4), QColor()});
    double ly = DrawLegend(painter, area, plot.right() + 16, plot.top() + 4, legend) + 6;

    // The instruments, as many as the legend's room takes.
    QFont small = painter.font();
    small.setPixelSize(11);
    painter.setFont(small);
    const double lx = plot.right() + 16;
    const double row = 15;
    for (size_t i = 0; i < all.size(); ++i) {
        // Stops when fewer than two rows are left, except for the last instrument, which fits in
        // the remaining row; "and N more" counts this instrument and all after it.
        if (ly + 2 * row > area.bottom() - 8 && i + 1 < all.size()) {
            painter.setPen(Qt::black);
            painter.drawText(QRectF(lx, ly, area.right() - lx - 4, row), Qt::AlignLeft,
                             QString("... and %1 more").arg(all.size() - i));
            break;
        }
        const QColor colour = kInstrumentColours[i % kColours];
        painter.setPen(QPen(colour.darker(130), 1));
        painter.setBrush(colour);
        DrawMarker(painter, QPointF(lx + 14, ly + row / 2), i, 4);
        painter.setPen(Qt::black);
        painter.drawText(
            QRectF(lx + 36, ly, area.right() - lx - 40, row), Qt::AlignLeft | Qt::AlignVCenter,
            QString("%1 (%2 points)").arg(Text(all[i].instrument)).arg(all[i].points.size()));
        ly += row;
    }
    painter.restore();
}

// The suffix is compared in lower case, so ".PNG" is accepted too.
bool IsTrendChartFile(const std::string& path) {
    const QString suffix = QFileInfo(Text(path)).suffix().toLower();
    return suffix == "svg" || suffix == "png" || suffix == "pdf";
}

// With one series, DrawLabTrendChart hands it to DrawTrendChart, so this writes the
// single-instrument chart.
bool WriteTrendChart(const Series& series, const std::string& path, std::string& error) {
    return WriteTrendChart(std::vector<Series>{series}, path, error);
}

// The chart is rendered into memory first and the file is written only once rendering has
// succeeded, so a rejected suffix or a failed PNG encoding leaves the file at path untouched.
bool WriteTrendChart(const std::vector<Series>& all, const std::string& path, std::string& error) {
    const QString suffix = QFileInfo(Text(path)).suffix().toLower();
    if (!IsTrendChartFile(path)) {
        error = "a chart is written as .svg, .png or .pdf, not \"" + path + "\"";
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QRectF area(0, 0, kWidth, kHeight);
    if (suffix == "svg") {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(kWidth, kHeight));
        svg.setViewBox(QRect(0, 0, kWidth, kHeight));
        svg.setTitle(Text(TrendChartTitle(all)));
        svg.setDescription("Levey-Jennings chart");
        QPainter painter(&svg);
        DrawLabTrendChart(painter, area, all);
    } else if (suffix == "png") {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            // The painter is scoped so it ends before the image is saved.
            QPainter painter(&image);
            DrawLabTrendChart(painter, area, all);
        }
        if (!image.save(&buffer, "PNG")) {
            error = "the PNG image could not be made";
            return false;
        }
    } else {
        QPdfWriter pdf(&buffer);
        // At 72 dots per inch, device units equal points, so pdf.width() and pdf.height() give the
        // same 1200 by 700 area as the other formats.
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(kWidth, kHeight), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setTitle(Text(TrendChartTitle(all)));
        pdf.setCreator("kxv");
        QPainter painter(&pdf);
        DrawLabTrendChart(painter, QRectF(0, 0, pdf.width(), pdf.height()), all);
    }
    // Each painter ends with its branch, finishing the SVG or PDF output into the buffer before it
    // is closed.
    buffer.close();
    try {
        kxv::io::WriteFile(path,
                           std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                           kxv::io::Placing::Replace, 0666, "saving");
    } catch (const std::system_error& failure) {
        error = "cannot write " + path + ": " + failure.code().message();
        return false;
    }
    return true;
}

}  // namespace kxv::ui
