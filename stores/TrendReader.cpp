// The points of a trend: one streamed pass over the runs and one over a result table.
#include "stores/TrendReader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/database/KXRowReader.h"

namespace kxv::store {

namespace {

// "from T t join ValidationResults v ... where ..." with the filter's values.
std::string FromWhere(const TrendSource& source, const RunFilter& filter,
                      KXSqlParameters& parameters) {
    std::string sql = std::string(" from ") + source.table +
                      " t join ValidationResults v on v.Date_Time = t.Date_Time where " +
                      source.Stored("t");
    return sql + filter.Conditions("v", parameters);
}

}  // namespace

std::string TrendSource::Stored(const std::string& alias) const {
    const std::string value = alias + "." + valueColumn;
    return alias + "." + resultColumn + " = 1 and " + value + " is not null" +
           (minusOneMarks ? " and " + value + " <> -1" : "");
}

TrendSource TrendSourceOf(const trend::Metric& metric) {
    static const struct {
        const char* metric;
        TrendSource source;
    } sources[] = {
        {"optics.dd_median", {"OpticalResults", "Result", "DDMedian", true}},
        {"optics.cl1_median", {"OpticalResults", "Result", "CL1Median", true}},
        {"optics.cl1_cv", {"OpticalResults", "Result", "CL1CVVal", true}},
        {"optics.cl2_median", {"OpticalResults", "Result", "CL2Median", true}},
        {"optics.cl2_cv", {"OpticalResults", "Result", "CL2CVVal", true}},
        {"optics.rp1_median", {"OpticalResults", "Result", "RP1Median", true}},
        {"optics.rp1_cv", {"OpticalResults", "Result", "RP1CVVal", true}},
        {"reporter.slope", {"ReporterResults", "Result", "SlopeRangeVal", false}},
        {"reporter.linearity", {"ReporterResults", "Result", "LinearityCutOffVal", false}},
        {"reporter.dynamic_range", {"ReporterResults", "Result", "DynamicRangeVal", false}},
        {"reporter.accuracy", {"ReporterResults", "Result", "accuracyMinCutOff", false}},
        {"reporter.threshold", {"ReporterResults", "Result", "Thershold", false}},
        // Beads A to E are kept in the columns of the regions of the first layout.
        {"classify.bead_a", {"ClassifyResults", "Result", "Region34PercentVal", true}},
        {"classify.bead_b", {"ClassifyResults", "Result", "Region38PercentVal", true}},
        {"classify.bead_c", {"ClassifyResults", "Result", "Region54PercentVal", true}},
        {"classify.bead_d", {"ClassifyResults", "Result", "Region73PercentVal", true}},
        {"classify.bead_e", {"ClassifyResults", "Result", "Region77PercentVal", true}},
        {"classify.dd_efficiency", {"ClassifyResults", "Result", "DDEfficiency", true}},
        {"fluidics.carry_over", {"FluidicsResults", "enumResult", "carryoverPercentVal", true}},
    };
    for (const auto& s : sources) {
        if (std::strcmp(s.metric, metric.name) == 0) {
            return s.source;
        }
    }
    throw std::logic_error(std::string("no stored column for ") + metric.name);
}

bool FindNewestTrendRun(CKXDatabase& database, const trend::Metric& metric, const RunFilter& filter,
                        TrendRun& run) {
    const TrendSource source = TrendSourceOf(metric);
    KXSqlParameters parameters;
    const std::string sql =
        "select v.ControlNumber, v.RP1PMTType, v.Specification, v.SerialNumber" +
        FromWhere(source, filter, parameters) +
        // A bound on the key lets the engine walk the key's index from the newest run back and
        // stop at the first that fits, instead of sorting every result.
        " and t.Date_Time < 1e300 order by t.Date_Time desc limit 1";
    CKXRowReader rows(database, sql, parameters);
    if (!rows.Next()) {
        return false;
    }
    run.controlNumber = rows.GetString(0).str();
    run.target = rows.GetLong(1);
    run.specification = rows.GetString(2).str();
    run.serialNumber = rows.GetString(3).str();
    return true;
}

void ReadTrendPoints(CKXDatabase& database, const trend::Metric& metric, const RunFilter& filter,
                     long last, std::vector<trend::Point>& points,
                     std::vector<std::string>& serialNumbers) {
    // Two plain scans, the runs the filter takes and the procedure's values, paired by key:
    // cheaper than a look-up of each result's run. Rows come in the order they were added,
    // which is nearly always the order of their keys; they are sorted where it is not.
    const TrendSource source = TrendSourceOf(metric);
    KXSqlParameters parameters;
    const std::string runsSql =
        "select v.Date_Time, v.SerialNumber from ValidationResults v where 1" +
        filter.Conditions("v", parameters);
    std::vector<std::pair<double, size_t>> runs;  // key, index of its serial number
    std::vector<std::string> serials;
    {
        CKXRowReader rows(database, runsSql, parameters);
        std::map<std::string, size_t> indexOf;
        std::string current;
        size_t currentIndex = 0;
        while (rows.Next()) {
            const CString serial = rows.GetString(1);
            // Runs of one instrument mostly follow each other: the map is asked on a change.
            if (serials.empty() || serial.str() != current) {
                current = serial.str();
                const auto [found, added] = indexOf.emplace(current, serials.size());
                if (added) {
                    serials.push_back(current);
                }
                currentIndex = found->second;
            }
            runs.emplace_back(rows.GetDouble(0), currentIndex);
        }
    }
    const std::string valuesSql = std::string("select t.Date_Time, t.") + source.valueColumn +
                                  " from " + source.table + " t where " + source.Stored("t");
    std::vector<trend::Point> values;
    {
        CKXRowReader rows(database, valuesSql);
        while (rows.Next()) {
            values.push_back({rows.GetDouble(0), rows.GetDouble(1)});
        }
    }
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(runs.begin(), runs.end(), byKey)) {
        std::sort(runs.begin(), runs.end(), byKey);
    }
    const auto pointKey = [](const trend::Point& a, const trend::Point& b) {
        return a.dateTime < b.dateTime;
    };
    if (!std::is_sorted(values.begin(), values.end(), pointKey)) {
        std::sort(values.begin(), values.end(), pointKey);
    }

    points.clear();
    std::vector<bool> seen(serials.size(), false);
    auto run = runs.begin();
    for (const trend::Point& value : values) {
        while (run != runs.end() && run->first < value.dateTime) {
            ++run;
        }
        if (run == runs.end()) {
            break;
        }
        if (run->first == value.dateTime) {
            points.push_back(value);
            seen[run->second] = true;
        }
    }
    if (last > 0 && points.size() > static_cast<size_t>(last)) {
        points.erase(points.begin(), points.end() - last);
        // The instruments of the points kept.
        std::fill(seen.begin(), seen.end(), false);
        auto r = runs.begin();
        for (const trend::Point& point : points) {
            r = std::lower_bound(r, runs.end(), std::make_pair(point.dateTime, size_t{0}), byKey);
            seen[r->second] = true;
        }
    }
    serialNumbers.clear();
    for (size_t i = 0; i < serials.size(); ++i) {
        if (seen[i]) {
            serialNumbers.push_back(serials[i]);
        }
    }
    std::sort(serialNumbers.begin(), serialNumbers.end());
}

}  // namespace kxv::store
