// kxv trend: the history of one stored value (a metric) for one control number and RP1
// target, judged against its baseline by the Westgard rules, as a table, JSON or CSV, a
// Levey-Jennings chart file, or a dialog.
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/Csv.h"
#include "app/HistoryFilter.h"
#include "app/QtSession.h"
#include "app/ServerCommands.h"
#include "app/ServiceCalls.h"
#include "app/StoredRuns.h"
#include "commands/Names.h"
#include "commands/Trend.h"
#include "ui/trend/TrendChart.h"
#include "ui/trend/TrendDialog.h"

namespace kxv::app {

namespace {

using kxv::trend::Series;

// Options for every mode of the command; baseline stays 0 unless --baseline is given, and the
// parser only accepts a positive value for it.
struct TrendOptions {
    std::string db;
    std::string metric;
    HistoryOptions history;
    std::string target;  // empty: the newest run's
    long baseline = 0;
    std::string baselineSince;
    std::string baselineUntil;
    bool list = false;
    bool json = false;
    bool csv = false;
    std::string chart;
    bool gui = false;
    std::string server;  // set: every instrument's series on the lab server
};

nlohmann::json Number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// A missing limit becomes null, the same as a limit whose value is not finite.
nlohmann::json LimitJson(const std::optional<kxv::trend::Limit>& limit) {
    return limit ? Number(limit->value) : nlohmann::json(nullptr);
}

nlohmann::json SeriesJson(const Series& series) {
    nlohmann::json points = nlohmann::json::array();
    for (const auto& point : series.points) {
        points.push_back({
            {"key", RunKey(COleDateTime(point.dateTime))},
            {"value", Number(point.value)},
            {"z", Number(point.z)},
            {"rules", kxv::trend::RuleNames(point.rules)},
            {"within_spec",
             point.withinSpec ? nlohmann::json(*point.withinSpec) : nlohmann::json(nullptr)},
        });
    }
    const auto& limits = series.limits;
    return {
        {"metric", series.metric},
        {"control_number", series.controlNumber},
        {"target", series.target},
        {"specification", series.specification},
        {"instrument", series.instrument},
        {"baseline",
         {{"n", series.baseline.n},
          {"mean", Number(series.baseline.mean)},
          {"sd", Number(series.baseline.sd)}}},
        {"limits",
         {{"low", limits ? LimitJson(limits->low) : nlohmann::json(nullptr)},
          {"high", limits ? LimitJson(limits->high) : nlohmann::json(nullptr)}}},
        {"points", points},
    };
}

// The names of the rules set in the bit mask, joined with ";" and no space; for rules named x and
// y the result is "x;y".
std::string JoinedRules(unsigned rules) {
    std::string text;
    for (const std::string& rule : kxv::trend::RuleNames(rules)) {
        text += (text.empty() ? "" : ";") + rule;
    }
    return text;
}

// One record per point; lab series lead each record with the point's instrument.
void PrintCsv(const std::vector<Series>& all, bool lab) {
    // In a lab trend, an instrument column is put before the others, in the header and in every
    // record.
    std::vector<std::string> header = {"key", "value", "z", "rules", "within_spec"};
    if (lab) {
        header.insert(header.begin(), "instrument");
    }
    WriteCsvRecord(std::cout, header);
    for (const Series& series : all) {
        for (const auto& point : series.points) {
            // Value and z go through Number(...).dump(), so a value that is not finite prints as
            // "null"; within_spec is empty when the point has no judgment.
            std::vector<std::string> record = {
                RunKey(COleDateTime(point.dateTime)), Number(point.value).dump(),
                Number(point.z).dump(), JoinedRules(point.rules),
                point.withinSpec ? (*point.withinSpec ? "true" : "false") : ""};
            if (lab) {
                record.insert(record.begin(), series.instrument);
            }
            WriteCsvRecord(std::cout, record);
        }
    }
}

// Six significant digits in the default float format: 0.1 prints as "0.1" and 1234567 as
// "1.23457e+06".
std::string Shortest(double value) {
    std::ostringstream text;
    text << std::setprecision(6) << value;
    return text.str();
}

void PrintTable(const Series& series) {
    std::cout << series.metric << "  control " << series.controlNumber << " (" << series.target
              << ")  " << series.specification << "  instrument " << series.instrument << "\n"
              << "baseline: " << series.baseline.n << " points, mean "
              << Shortest(series.baseline.mean) << ", sd " << Shortest(series.baseline.sd) << "\n";
    std::cout << "limits: ";
    // "none" covers both a series with no limits and one whose limits have neither side; a single
    // missing side prints as "-".
    if (series.limits && (series.limits->low || series.limits->high)) {
        std::cout << (series.limits->low ? Shortest(series.limits->low->value) : "-") << " to "
                  << (series.limits->high ? Shortest(series.limits->high->value) : "-") << "\n";
    } else {
        std::cout << "none\n";
    }
    size_t rejected = 0, warnings = 0;
    std::cout << std::left << std::setw(22) << "run" << std::setw(14) << "value" << std::setw(8)
              << "z" << std::setw(26) << "rules"
              << "spec\n";
    for (const auto& point : series.points) {
        // A point counts as rejected when its rules include a rejecting rule, and as a warning
        // only when its rules are exactly k1_2s and nothing else.
        rejected += kxv::trend::IsRejecting(point.rules) ? 1 : 0;
        warnings += point.rules == kxv::trend::k1_2s ? 1 : 0;
        std::ostringstream z;
        // Any z under 0.005 in size prints as 0.00, so a tiny negative such as -0.003 does not
        // show as "-0.00".
        z << std::fixed << std::setprecision(2) << (std::fabs(point.z) < 0.005 ? 0.0 : point.z);
        std::string rules = JoinedRules(point.rules);
        // The table separates rules with spaces instead of the ";" that JSON and CSV use.
        for (char& c : rules) {
            c = c == ';' ? ' ' : c;
        }
        std::cout << std::setw(22) << RunKey(COleDateTime(point.dateTime)) << std::setw(14)
                  << Shortest(point.value) << std::setw(8) << z.str() << std::setw(26) << rules
                  << (point.withinSpec ? (*point.withinSpec ? "within" : "OUT") : "") << "\n";
    }
    std::cout << series.points.size() << " points, " << rejected << " rejected, " << warnings
              << " warnings\n";
}

void PrintList() {
    for (const kxv::trend::Metric& metric : kxv::trend::Metrics()) {
        std::cout << std::left << std::setw(26) << metric.name << metric.label << "\n";
    }
}

// Copies the options into a request; namedDatabase records whether --db was given, and dialog
// records --gui.
kxv::commands::TrendRequest RequestOf(const TrendOptions& options) {
    kxv::commands::TrendRequest request;
    request.metric = options.metric;
    request.history = options.history;
    request.target = options.target;
    request.baseline = options.baseline;
    request.baselineSince = options.baselineSince;
    request.baselineUntil = options.baselineUntil;
    request.chart = options.chart;
    request.server = options.server;
    request.namedDatabase = !options.db.empty();
    request.dialog = options.gui;
    return request;
}

// The dialog's loader: its texts go through the same checks as the options.
kxv::ui::TrendDialog::Loader DialogLoader(const CKXVDataManager& manager) {
    // The loader holds the manager by reference, so the manager must outlive the dialog that calls
    // it. A failed read comes back as false with the error message, not as an exception, so the
    // dialog itself deals with it.
    return
        [&manager](const kxv::ui::TrendDialog::Request& asked, Series& series, std::string& error) {
            // Only the fields the dialog offers are filled in; the baseline dates, chart and
            // server keep their defaults.
            kxv::commands::TrendRequest request;
            request.metric = asked.metric;
            request.history.since = asked.since;
            request.history.until = asked.until;
            request.history.control = asked.control;
            request.history.serial = asked.serial;
            request.history.operatorName = asked.operatorName;
            request.history.spec = asked.spec;
            request.history.last = asked.last;
            request.target = asked.target;
            request.baseline = asked.baseline;
            try {
                series = kxv::commands::ReadTrendSeries(manager, request);
                return true;
            } catch (const std::exception& e) {
                error = e.what();
                return false;
            }
        };
}

// The series as the options ask: the chart file, then a table, JSON or CSV on standard output.
// A lab trend prints a JSON array, one object per instrument, and CSV with an instrument column.
int Print(const std::vector<Series>& all, const TrendOptions& options, bool lab) {
    // The chart file is written before anything goes to standard output, so a failure to write it
    // throws before any table, JSON or CSV is printed.
    if (!options.chart.empty()) {
        // Charts are drawn without a display when there is none.
        if (!HasDisplay()) {
            // The platform variable is set before the QtSession is created, so Qt starts offscreen
            // and does not abort for lack of a display.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        const QtSession session;
        std::string error;
        if (!kxv::ui::WriteTrendChart(all, options.chart, error)) {
            throw std::runtime_error(error);
        }
    }
    if (options.json) {
        if (lab) {
            nlohmann::json array = nlohmann::json::array();
            for (const Series& series : all) {
                array.push_back(SeriesJson(series));
            }
            std::cout << JsonText(array) << "\n";
        } else {
            // A local trend prints a single object for the first series; front() needs all to hold
            // at least one series.
            std::cout << JsonText(SeriesJson(all.front())) << "\n";
        }
    } else if (options.csv) {
        PrintCsv(all, lab);
    } else {
        // Each table after the first is preceded by a blank line.
        for (size_t i = 0; i < all.size(); ++i) {
            std::cout << (i > 0 ? "\n" : "");
            PrintTable(all[i]);
        }
    }
    // Flushing and then testing the stream turns a failed write to standard output into an error
    // instead of exit code success.
    std::cout.flush();
    if (!std::cout) {
        throw std::runtime_error("the trend could not be written to standard output");
    }
    return kExitSuccess;
}

// The local trend in a dialog.
int ShowTrend(const TrendOptions& options, const kxv::commands::TrendRequest& request) {
    // The chart name is checked before the display, so a bad --chart is reported even where no
    // display exists.
    kxv::commands::CheckChartFile(request.chart);
    if (!HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    // The manager is declared before the dialog, so it lives longer than the dialog and the
    // reference held by its loader.
    const std::unique_ptr<CKXVDataManager> manager =
        kxv::commands::OpenTrendDatabase(MakeSession(options.db), request);
    const QtSession session;
    kxv::ui::TrendDialog::Request initial;
    initial.metric = options.metric;
    initial.since = options.history.since;
    initial.until = options.history.until;
    initial.control = options.history.control;
    initial.serial = options.history.serial;
    initial.operatorName = options.history.operatorName;
    initial.spec = options.history.spec;
    initial.target = options.target;
    initial.last = options.history.last;
    initial.baseline = options.baseline;
    kxv::ui::TrendDialog dialog(DialogLoader(*manager), initial);
    // exec blocks until the dialog closes, and the command then exits with success.
    dialog.exec();
    return kExitSuccess;
}

// --list does nothing else. --gui opens the dialog only for a local trend: with --server the
// series are read and printed as usual.
int RunTrend(const TrendOptions& options) {
    if (options.list) {
        PrintList();
        return kExitSuccess;
    }
    const kxv::commands::TrendRequest request = RequestOf(options);
    if (options.gui && options.server.empty()) {
        return ShowTrend(options, request);
    }
    std::vector<Series> all;
    // A failure reading the series returns the code from WithServerErrors without printing
    // anything.
    const int code = WithServerErrors([&] {
        all = kxv::commands::ReadTrend(MakeSession(options.db), request);
        return kExitSuccess;
    });
    if (code != kExitSuccess) {
        return code;
    }
    return Print(all, options, !options.server.empty());
}

}  // namespace

Command TrendCommand() {
    return {
        "trend",
        "The history of one stored value with its baseline and Westgard rules (--list: the "
        "metrics)",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<TrendOptions>();
            sub.add_option("metric", options->metric, "The metric, such as optics.rp1_cv");
            sub.add_flag("--list", options->list, "List the metrics");
            AddHistoryOptions(sub, options->history);
            sub.add_option("--target", options->target, "RP1 target (default: the newest run's)")
                ->check(CLI::IsMember({"low", "high"}));
            // A counted baseline and a dated baseline are exclusive: the parser rejects --baseline
            // together with --baseline-since or --baseline-until.
            auto* count = sub.add_option("--baseline", options->baseline,
                                         "Baseline of the first N points (default 20)")
                              ->check(CLI::PositiveNumber);
            sub.add_option("--baseline-since", options->baselineSince,
                           "Baseline of the points from this day (YYYY-MM-DD)")
                ->excludes(count);
            sub.add_option("--baseline-until", options->baselineUntil,
                           "Baseline of the points up to this day (YYYY-MM-DD)")
                ->excludes(count);
            auto* json = sub.add_flag("--json", options->json, "Print JSON");
            // CSV and JSON exclude each other, but either one can be combined with --chart, which
            // writes a file and prints nothing to standard output.
            sub.add_flag("--csv", options->csv, "Print CSV (RFC 4180), one record per point")
                ->excludes(json);
            WritesFile(
                sub.add_option("--chart", options->chart,
                               "Write the Levey-Jennings chart to FILE.svg, FILE.png or FILE.pdf"));
            sub.add_flag("--gui", options->gui, "Show the trend in a dialog");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            sub.add_option("--server", options->server,
                           "One series per instrument on the lab server instead (libpq connection "
                           "string or URI without a password); --serial A,B picks instruments");
            return [options] { return RunTrend(*options); };
        },
    };
}

}  // namespace kxv::app
