// The Levey-Jennings chart written as SVG, PNG and PDF and read back.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "ui/trend/TrendChart.h"

namespace {

using namespace kxv::trend;

// 12 points on a baseline of mean 10, sd 1: a warning at point 8, rejections at 9 (1-3s,
// 2-2s) and 10 (R-4s), and the specification's limits 4 SD out, close enough to be drawn.
Series HandBuilt() {
    const std::vector<double> z = {0.5, -0.5, 0.8, -0.8, 0.3, -0.3, 0.9, -0.9, 2.5, 3.2, -2.4, 0.1};
    const std::vector<unsigned> rules = ApplyWestgard(z);
    Series series;
    series.metric = "optics.rp1_cv";
    series.controlNumber = "9999991";
    series.target = "High";
    series.specification = "RevE";
    series.instrument = "SN-1";
    series.baseline = {8, 10.0, 1.0};
    series.limits = Limits{Limit{6.0, true}, Limit{14.0, true}};
    for (size_t i = 0; i < z.size(); ++i) {
        series.points.push_back(
            {46000.0 + static_cast<double>(i), 10.0 + z[i], z[i], rules[i], true});
    }
    return series;
}

std::string Read(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TrendChartTest : public ::testing::Test {
protected:
    QTemporaryDir m_folder;
    Series m_series = HandBuilt();

    QString Write(const char* name) {
        const QString path = m_folder.filePath(name);
        std::string error;
        EXPECT_TRUE(kxv::ui::WriteTrendChart(m_series, path.toStdString(), error)) << error;
        return path;
    }
};

// The colour of a shape: the fill or stroke of the group Qt's generator puts it in.
std::string Attribute(const pugi::xml_node& shape, const char* name) {
    return shape.parent().attribute(name).value();
}

TEST_F(TrendChartTest, SvgHoldsTheLinesAndPointsOfTheSeries) {
    pugi::xml_document svg;
    ASSERT_TRUE(svg.load_file(Write("chart.svg").toStdString().c_str()));
    EXPECT_NE(std::string(svg.child("svg").child_value("title")).find("control 9999991"),
              std::string::npos);

    // Lines across the whole plot, by colour: each at one height.
    std::map<std::string, std::vector<double>> across;
    for (const auto& found : svg.select_nodes("//polyline")) {
        std::istringstream points(found.node().attribute("points").value());
        double x1, y1, x2, y2;
        char comma;
        points >> x1 >> comma >> y1 >> x2 >> comma >> y2;
        if (x1 == 90 && x2 == 990 && y1 == y2) {
            std::string key = Attribute(found.node(), "stroke");
            if (*Attribute(found.node(), "stroke-dasharray").c_str())
                key += " dashed";
            across[key].push_back(y1);
        }
    }
    ASSERT_EQ(across["#141414"].size(), 1u);         // the mean
    ASSERT_EQ(across["#969696 dashed"].size(), 2u);  // 1 SD, dotted
    ASSERT_EQ(across["#e68c00"].size(), 2u);         // 2 SD
    ASSERT_EQ(across["#c82828"].size(), 2u);         // 3 SD
    ASSERT_EQ(across["#6e28aa dashed"].size(), 2u);  // the specification's limits
    // Evenly spaced around the mean, the limits outside 3 SD.
    const double mean = across["#141414"][0];
    const double sdHeight = (std::max(across["#969696 dashed"][0], across["#969696 dashed"][1]) -
                             std::min(across["#969696 dashed"][0], across["#969696 dashed"][1])) /
                            2;
    for (const auto& [colour, k] : std::map<std::string, double>{{"#e68c00", 2}, {"#c82828", 3}}) {
        for (double y : across[colour]) {
            EXPECT_NEAR(std::fabs(y - mean), k * sdHeight, 0.01) << colour;
        }
    }
    for (double y : across["#6e28aa dashed"]) {
        EXPECT_NEAR(std::fabs(y - mean), 4 * sdHeight, 0.01);
    }

    // Points: one marker each (and one in the legend per colour), coloured by their rules.
    std::map<std::string, std::vector<double>> markers;
    for (const auto& found : svg.select_nodes("//circle")) {
        markers[Attribute(found.node(), "fill")].push_back(
            found.node().attribute("cx").as_double());
    }
    EXPECT_EQ(markers["#ffb000"].size(), 1u + 1);  // point 8 and the legend
    EXPECT_EQ(markers["#d21e1e"].size(), 2u + 1);  // points 9 and 10
    EXPECT_EQ(markers["#2850a0"].size(), 9u + 1);
    // One path joins the points in order: left to right, one vertex each.
    const auto path = svg.select_nodes("//path");
    ASSERT_EQ(path.size(), 1u);
    const std::string d = path.first().node().attribute("d").value();
    EXPECT_EQ(std::count(d.begin(), d.end(), 'L'), 11);
}

TEST_F(TrendChartTest, PngAndPdfOpen) {
    const QImage png(Write("chart.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(1200, 700));
    int amber = 0, red = 0;
    for (int y = 0; y < png.height(); ++y) {
        for (int x = 0; x < png.width(); ++x) {
            const QRgb pixel = png.pixel(x, y);
            amber += pixel == qRgb(255, 176, 0);
            red += pixel == qRgb(210, 30, 30);
        }
    }
    EXPECT_GT(amber, 20);
    EXPECT_GT(red, 40);

    const QString pdf = Write("chart.pdf");
    EXPECT_EQ(Read(pdf).rfind("%PDF-", 0), 0u);
    // The PDF reader finds one page with the title on it.
    const std::string command = "pdftotext '" + pdf.toStdString() + "' - 2>&1";
    FILE* text = popen(command.c_str(), "r");
    ASSERT_NE(text, nullptr);
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, text))
        out.append(buffer, n);
    EXPECT_EQ(pclose(text), 0) << out;
    EXPECT_NE(out.find("optics.rp1_cv"), std::string::npos) << out;
    EXPECT_NE(out.find("Run date (UTC)"), std::string::npos) << out;
}

TEST_F(TrendChartTest, AnUnknownFormatOrPlaceWritesNothing) {
    std::string error;
    EXPECT_FALSE(
        kxv::ui::WriteTrendChart(m_series, m_folder.filePath("chart.jpg").toStdString(), error));
    EXPECT_NE(error.find(".svg, .png or .pdf"), std::string::npos);
    EXPECT_FALSE(kxv::ui::WriteTrendChart(
        m_series, m_folder.filePath("missing/chart.svg").toStdString(), error));
    EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
