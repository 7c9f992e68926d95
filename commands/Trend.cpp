// The QC trend of a metric, local or from the lab server.
#include "commands/Trend.h"

#include "commands/Names.h"
#include "commands/ReportFiles.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"
#include "server/LabRead.h"
#include "ui/trend/TrendChart.h"

namespace kxv::commands {

namespace {

const kxv::trend::Metric& MetricNamed(const std::string& name) {
    // An empty name and an unknown one get different messages, and both point to the list of
    // metrics.
    if (name.empty()) {
        throw UsageError("name a metric (kxv trend --list shows them)");
    }
    const kxv::trend::Metric* metric = kxv::trend::FindMetric(name);
    if (metric == nullptr) {
        // The caller's text goes through Printable before it is put into the message.
        throw UsageError("no metric named \"" + Printable(name) +
                         "\" (kxv trend --list shows them)");
    }
    return *metric;
}

std::string NoResult(const CKXVDataManager::TrendQuery& query) {
    return std::string("no completed result with a ") + query.metric->name +
           " value fits the filters";
}

UsageError BaselineError(const CKXVDataManager::TrendQuery& query,
                         const kxv::trend::TrendError& error) {
    // Baseline failures are prefixed with the metric's name, so the message says which series
    // could not be judged.
    return UsageError(std::string(query.metric->name) + ": " + error.what());
}

kxv::trend::Series ReadSeries(const CKXVDataManager& manager,
                              const CKXVDataManager::TrendQuery& query) {
    kxv::trend::Series series;
    try {
        // A false return means nothing fitted the filters; a TrendError means the series was found
        // but its baseline could not be built.
        if (!manager.GetTrendSeries(query, series)) {
            throw UsageError(NoResult(query));
        }
    } catch (const kxv::trend::TrendError& e) {
        throw BaselineError(query, e);
    }
    return series;
}

}  // namespace

void CheckChartFile(const std::string& path) {
    // An empty path means no chart is wanted, so there is nothing to check.
    if (path.empty()) {
        return;
    }
    if (!kxv::ui::IsTrendChartFile(path)) {
        throw UsageError("--chart writes FILE.svg, FILE.png or FILE.pdf, not \"" + Printable(path) +
                         "\"");
    }
    // The extension is checked before the folder, so a wrong file type is reported even when its
    // folder also does not exist.
    CheckOutputFolder("--chart", path);
}

CKXVDataManager::TrendQuery TrendQueryOf(const TrendRequest& request) {
    CKXVDataManager::TrendQuery query;
    query.metric = &MetricNamed(request.metric);
    query.filter = RunFilterOf(request.history);
    if (!request.target.empty()) {
        // "high" maps to target 1 and any other non-empty text to 0; an empty target leaves the
        // filter as RunFilterOf set it.
        query.filter.target = request.target == "high" ? 1 : 0;
    }
    query.last = request.history.last;
    // A baseline of zero or less keeps the default, and countAsked stays false.
    if (request.baseline > 0) {
        query.baseline.count = static_cast<size_t>(request.baseline);
        query.baseline.countAsked = true;
    }
    if (!request.baselineSince.empty() || !request.baselineUntil.empty()) {
        query.baseline.byDates = true;
        // An open end uses -1e9 or 1e9 as a bound that no point lies beyond.
        query.baseline.since = request.baselineSince.empty()
                                   ? -1e9
                                   : DayStart(request.baselineSince, "--baseline-since");
        query.baseline.until = request.baselineUntil.empty()
                                   ? 1e9
                                   : DayStart(request.baselineUntil, "--baseline-until") + 1.0;
        // Equal bounds are refused too. Naming the same day for both passes, because until is 1.0
        // past since.
        if (query.baseline.since >= query.baseline.until) {
            throw UsageError("--baseline-since is after --baseline-until");
        }
    }
    return query;
}

kxv::trend::Series ReadTrendSeries(const CKXVDataManager& manager, const TrendRequest& request) {
    return ReadSeries(manager, TrendQueryOf(request));
}

std::vector<kxv::trend::Series> ReadTrend(const Session& session, const TrendRequest& request) {
    CheckChartFile(request.chart);
    if (request.server.empty()) {
        // The query is built before the database is opened, so a bad metric or filter fails
        // without touching the file.
        const CKXVDataManager::TrendQuery query = TrendQueryOf(request);
        const std::unique_ptr<CKXVDataManager> manager = ReadValidationDatabase(session);
        return {ReadSeries(*manager, query)};
    }
    // On the server path the option conflicts are checked before the query is built and before any
    // connection is made.
    if (request.namedDatabase) {
        throw UsageError("--db and --server exclude each other");
    }
    if (request.dialog) {
        throw UsageError("--gui shows the local database's trend; --server prints or charts");
    }
    const CKXVDataManager::TrendQuery query = TrendQueryOf(request);
    server::LabServer server(server::ServerConnectionString(request.server));
    std::vector<kxv::trend::Series> all;
    try {
        // A baseline failure on any instrument aborts the whole read with the same prefixed
        // UsageError as the local path.
        all = server::LabTrend(server, LabInstrumentsOf(request.history), query);
    } catch (const kxv::trend::TrendError& e) {
        throw BaselineError(query, e);
    }
    if (all.empty()) {
        throw UsageError(NoResult(query) + " on the lab server");
    }
    return all;
}

std::unique_ptr<CKXVDataManager> OpenTrendDatabase(const Session& session,
                                                   const TrendRequest& request) {
    if (!request.metric.empty()) {
        // The query is built only for the checks it throws, and its value is discarded. A dialog
        // may start without a metric, so that case is not checked.
        TrendQueryOf(request);
    }
    return ReadValidationDatabase(session);
}

}  // namespace kxv::commands
