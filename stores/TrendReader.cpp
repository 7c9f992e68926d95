// The points of a trend: one streamed pass over the runs and one over a result table.
#include "stores/TrendReader.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/database/KXRowReader.h"
#include "validators/Criteria.h"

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
    const criteria::AnyCriterion* criterion = criteria::FindCriterion(metric.name);
    if (criterion == nullptr) {
        throw std::logic_error(std::string("no stored column for ") + metric.name);
    }
    const criteria::Stored& stored = criterion->stored;
    return {stored.table, stored.resultColumn, stored.column, stored.minusOneMarks};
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
