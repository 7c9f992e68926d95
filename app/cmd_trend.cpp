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
#include "app/ReportFiles.h"
#include "app/ServerCommands.h"
#include "app/StoredRuns.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "server/LabRead.h"
#include "ui/trend/TrendChart.h"
#include "ui/trend/TrendDialog.h"

namespace kxv::app {

namespace {

using kxv::trend::Series;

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

const kxv::trend::Metric& MetricNamed(const std::string& name) {
    if (name.empty()) {
        throw UsageError("name a metric (kxv trend --list shows them)");
    }
    const kxv::trend::Metric* metric = kxv::trend::FindMetric(name);
    if (metric == nullptr) {
        throw UsageError("no metric named \"" + Printable(name) +
                         "\" (kxv trend --list shows them)");
    }
    return *metric;
}

CKXVDataManager::TrendQuery QueryOf(const TrendOptions& options) {
    CKXVDataManager::TrendQuery query;
    query.metric = &MetricNamed(options.metric);
    query.filter = RunFilterOf(options.history);
    if (!options.target.empty()) {
        query.filter.target = options.target == "high" ? 1 : 0;
    }
    query.last = options.history.last;
    if (options.baseline > 0) {
        query.baseline.count = static_cast<size_t>(options.baseline);
        query.baseline.countAsked = true;
    }
    if (!options.baselineSince.empty() || !options.baselineUntil.empty()) {
        query.baseline.byDates = true;
        query.baseline.since = options.baselineSince.empty()
                                   ? -1e9
                                   : DayStart(options.baselineSince, "--baseline-since");
        query.baseline.until = options.baselineUntil.empty()
                                   ? 1e9
                                   : DayStart(options.baselineUntil, "--baseline-until") + 1.0;
        if (query.baseline.since >= query.baseline.until) {
            throw UsageError("--baseline-since is after --baseline-until");
        }
    }
    return query;
}

std::string NoResult(const CKXVDataManager::TrendQuery& query) {
    return std::string("no completed result with a ") + query.metric->name +
           " value fits the filters";
}

// The series of the query; UsageError when no run fits or its baseline cannot be made.
Series ReadSeries(const CKXVDataManager& manager, const CKXVDataManager::TrendQuery& query) {
    Series series;
    try {
        if (!manager.GetTrendSeries(query, series)) {
            throw UsageError(NoResult(query));
        }
    } catch (const kxv::trend::TrendError& e) {
        throw UsageError(std::string(query.metric->name) + ": " + e.what());
    }
    return series;
}

nlohmann::json Number(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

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

std::string JoinedRules(unsigned rules) {
    std::string text;
    for (const std::string& rule : kxv::trend::RuleNames(rules)) {
        text += (text.empty() ? "" : ";") + rule;
    }
    return text;
}

// One record per point; lab series lead each record with the point's instrument.
void PrintCsv(const std::vector<Series>& all, bool lab) {
    std::vector<std::string> header = {"key", "value", "z", "rules", "within_spec"};
    if (lab) {
        header.insert(header.begin(), "instrument");
    }
    WriteCsvRecord(std::cout, header);
    for (const Series& series : all) {
        for (const auto& point : series.points) {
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
        rejected += kxv::trend::IsRejecting(point.rules) ? 1 : 0;
        warnings += point.rules == kxv::trend::k1_2s ? 1 : 0;
        std::ostringstream z;
        z << std::fixed << std::setprecision(2) << (std::fabs(point.z) < 0.005 ? 0.0 : point.z);
        std::string rules = JoinedRules(point.rules);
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

// The dialog's loader: its texts go through the same checks as the options.
kxv::ui::TrendDialog::Loader DialogLoader(const CKXVDataManager& manager) {
    return [&manager](const kxv::ui::TrendDialog::Request& request, Series& series,
                      std::string& error) {
        TrendOptions options;
        options.metric = request.metric;
        options.history.since = request.since;
        options.history.until = request.until;
        options.history.control = request.control;
        options.history.serial = request.serial;
        options.history.operatorName = request.operatorName;
        options.history.spec = request.spec;
        options.history.last = request.last;
        options.target = request.target;
        options.baseline = request.baseline;
        try {
            series = ReadSeries(manager, QueryOf(options));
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
    if (!options.chart.empty()) {
        // Charts are drawn without a display when there is none.
        if (!HasDisplay()) {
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
            std::cout << JsonText(SeriesJson(all.front())) << "\n";
        }
    } else if (options.csv) {
        PrintCsv(all, lab);
    } else {
        for (size_t i = 0; i < all.size(); ++i) {
            std::cout << (i > 0 ? "\n" : "");
            PrintTable(all[i]);
        }
    }
    std::cout.flush();
    if (!std::cout) {
        throw std::runtime_error("the trend could not be written to standard output");
    }
    return kExitSuccess;
}

// Every chosen instrument's series from the lab server.
int RunLabTrend(const TrendOptions& options) {
    if (!options.db.empty()) {
        throw UsageError("--db and --server exclude each other");
    }
    if (options.gui) {
        throw UsageError("--gui shows the local database's trend; --server prints or charts");
    }
    const CKXVDataManager::TrendQuery query = QueryOf(options);
    return WithServerErrors([&] {
        server::LabServer server(server::ServerConnectionString(options.server));
        std::vector<Series> all;
        try {
            all = server::LabTrend(server, LabInstrumentsOf(options.history), query);
        } catch (const kxv::trend::TrendError& e) {
            throw UsageError(std::string(query.metric->name) + ": " + e.what());
        }
        if (all.empty()) {
            throw UsageError(NoResult(query) + " on the lab server");
        }
        return Print(all, options, true);
    });
}

int RunTrend(const TrendOptions& options) {
    if (options.list) {
        PrintList();
        return kExitSuccess;
    }
    if (!options.chart.empty() && !kxv::ui::IsTrendChartFile(options.chart)) {
        throw UsageError("--chart writes FILE.svg, FILE.png or FILE.pdf, not \"" +
                         Printable(options.chart) + "\"");
    }
    if (!options.chart.empty()) {
        CheckOutputFolder("--chart", options.chart);
    }
    if (!options.server.empty()) {
        return RunLabTrend(options);
    }
    if (options.gui && !HasDisplay()) {
        std::cerr << NoDisplayMessage() << "\n";
        return kExitFailure;
    }
    const CKXVDataManager::TrendQuery query =
        options.gui && options.metric.empty() ? CKXVDataManager::TrendQuery() : QueryOf(options);
    const std::unique_ptr<CKXVDataManager> manager =
        ReadValidationDatabase(MakeSession(options.db));
    if (options.gui) {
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
        dialog.exec();
        return kExitSuccess;
    }
    return Print({ReadSeries(*manager, query)}, options, false);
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
            sub.add_flag("--csv", options->csv, "Print CSV (RFC 4180), one record per point")
                ->excludes(json);
            sub.add_option("--chart", options->chart,
                           "Write the Levey-Jennings chart to FILE.svg, FILE.png or FILE.pdf");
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
