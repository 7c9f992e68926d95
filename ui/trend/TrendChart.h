// The Levey-Jennings chart of a judged QC trend: run dates across, the metric's values up,
// the baseline's mean and 1, 2 and 3 SD lines, the specification's limits dashed, and the
// points joined in order, amber for a 1-2s warning and red where a rejecting rule fires.
// Drawn with QPainter onto any paint device, so the same drawing goes to the screen, SVG,
// PNG and PDF.
#pragma once

#include <QRectF>
#include <string>
#include <vector>

#include "validators/TrendSeries.h"

class QPainter;

namespace kxv::ui {

// Draws the chart of series into area of painter's device.
void DrawTrendChart(QPainter& painter, const QRectF& area, const kxv::trend::Series& series);

// The chart's title: metric, control number, target and instrument.
std::string TrendChartTitle(const kxv::trend::Series& series);

// The chart of several instruments' series of one metric: each point as its z-score against
// its own instrument's baseline, so that all share the mean and SD lines; one colour (and,
// past ten, marker shape) per instrument, and a ring, amber or red, where a rule fires.
// One series is drawn as DrawTrendChart draws it.
void DrawLabTrendChart(QPainter& painter, const QRectF& area,
                       const std::vector<kxv::trend::Series>& all);
std::string TrendChartTitle(const std::vector<kxv::trend::Series>& all);

// Writes the chart to path as SVG, PNG or PDF, chosen by its extension (.svg, .png, .pdf).
// The file is built whole in memory and moved into place, so a failure leaves no partial
// file. False with a reason on failure; an unknown extension is refused before anything
// is written. Needs a QGuiApplication (the offscreen platform serves without a display).
bool WriteTrendChart(const kxv::trend::Series& series, const std::string& path, std::string& error);
// The same with the chart of DrawLabTrendChart.
bool WriteTrendChart(const std::vector<kxv::trend::Series>& all, const std::string& path,
                     std::string& error);
// Whether WriteTrendChart knows the extension of path.
bool IsTrendChartFile(const std::string& path);

}  // namespace kxv::ui
