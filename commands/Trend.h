// The history of one stored value (a metric) for one control number and RP1 target, judged
// against its baseline by the Westgard rules and against the specification's limits: from the
// validation database, or one series per instrument on the lab server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/HistoryFilter.h"
#include "commands/Session.h"
#include "datamanager/CKXVDataManager.h"
#include "validators/TrendSeries.h"

namespace kxv::commands {

struct TrendRequest {
    std::string metric;  // such as optics.rp1_cv
    HistoryFilter history;
    std::string target;         // low or high; empty: the newest run's
    long baseline = 0;          // a baseline of the first N points; 0: the default
    std::string baselineSince;  // a baseline of the points of these days (YYYY-MM-DD)
    std::string baselineUntil;
    std::string chart;           // the chart file the caller writes of the series; empty: none
    std::string server;          // set: every instrument's series on the lab server
    bool namedDatabase = false;  // the caller named the database itself: refused with a server
    bool dialog = false;         // the caller shows the series in a dialog: the local one only
};

// Throws UsageError, naming the option, unless path is empty or a chart file that can be
// written: FILE.svg, FILE.png or FILE.pdf in a folder that exists.
void CheckChartFile(const std::string& path);

// The query of the request; UsageError for no metric or an unknown one, bad filters, or a
// baseline's days that are malformed or in the wrong order.
CKXVDataManager::TrendQuery TrendQueryOf(const TrendRequest& request);

// The series of the request on an open database; UsageError when no run fits or its baseline
// cannot be made.
kxv::trend::Series ReadTrendSeries(const CKXVDataManager& manager, const TrendRequest& request);

// The series of the request: the chart file is checked first, then the query (UsageError),
// before the database is opened, read-only. With a server, one series per instrument that holds
// a fitting result, in serial-number order; naming a database or asking for a dialog is a
// UsageError, and so is no instrument with a fitting result; the server's failures are those of
// the server layer.
std::vector<kxv::trend::Series> ReadTrend(const Session& session, const TrendRequest& request);

// The local database opened read-only for a dialog that reads the series of its requests
// (ReadTrendSeries) as they change; the request's metric and filters are checked first when it
// names a metric (a dialog may start without one).
std::unique_ptr<CKXVDataManager> OpenTrendDatabase(const Session& session,
                                                   const TrendRequest& request);

}  // namespace kxv::commands
