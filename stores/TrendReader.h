// Reads the stored values of one trend metric from a validation database: the points of a
// series and the newest run a series defaults to. Only the reading; the judging is in
// validators/TrendSeries.
#pragma once

#include <string>
#include <vector>

#include "platform/database/KXDatabase.h"
#include "stores/RunFilter.h"
#include "validators/TrendSeries.h"

namespace kxv::store {

// Where a metric is stored: its procedure's table, the column of the result's code and the
// value's column.
struct TrendSource {
    const char* table;
    const char* resultColumn;
    const char* valueColumn;
    bool minusOneMarks;  // -1 stands for a value the host did not report
    // The condition on the table's row (as alias) that it holds a value of a completed result.
    std::string Stored(const std::string& alias) const;
};
TrendSource TrendSourceOf(const trend::Metric& metric);

// The run a series is drawn for when the caller chose no control number or target.
struct TrendRun {
    std::string controlNumber;
    long target = 0;
    std::string specification;
    std::string serialNumber;
};

// The newest run that the filter takes and that has a completed result (code 1) of the
// metric's procedure with a value for it; false when there is none.
bool FindNewestTrendRun(CKXDatabase& database, const trend::Metric& metric, const RunFilter& filter,
                        TrendRun& run);

// The metric's stored values of every completed result the filter takes, oldest first; only
// the newest `last` when last > 0. Results without a value (NULL, or the -1 marker of a value
// that was not reported) are left out. The distinct serial numbers of the points' runs go to
// serialNumbers.
void ReadTrendPoints(CKXDatabase& database, const trend::Metric& metric, const RunFilter& filter,
                     long last, std::vector<trend::Point>& points,
                     std::vector<std::string>& serialNumbers);

}  // namespace kxv::store
