// One pass over a result table joined to its runs, streamed, for the points of a trend.
#include "stores/TrendReader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/database/KXRowReader.h"

namespace kxv::store {

namespace {

struct Source {
    const char* table;
    const char* resultColumn;
    const char* valueColumn;
    bool minusOneMarks;  // -1 stands for a value the host did not report
};

Source SourceOf(const trend::Metric& metric) {
    static const struct {
        const char* metric;
        Source source;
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

// "from T t join ValidationResults v ... where ..." with the filter's values.
std::string FromWhere(const Source& source, const RunFilter& filter, KXSqlParameters& parameters) {
    std::string sql = std::string(" from ") + source.table +
                      " t join ValidationResults v on v.Date_Time = t.Date_Time where t." +
                      source.resultColumn + " = 1 and t." + source.valueColumn + " is not null";
    if (source.minusOneMarks) {
        sql += std::string(" and t.") + source.valueColumn + " <> -1";
    }
    return sql + filter.Conditions("v", parameters);
}

}  // namespace

bool FindNewestTrendRun(CKXDatabase& database, const trend::Metric& metric, const RunFilter& filter,
                        TrendRun& run) {
    const Source source = SourceOf(metric);
    KXSqlParameters parameters;
    const std::string sql =
        "select v.ControlNumber, v.RP1PMTType, v.Specification, v.SerialNumber" +
        FromWhere(source, filter, parameters) + " order by t.Date_Time desc limit 1";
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
    const Source source = SourceOf(metric);
    KXSqlParameters parameters;
    std::string sql = std::string("select t.Date_Time, t.") + source.valueColumn +
                      ", v.SerialNumber" + FromWhere(source, filter, parameters) +
                      " order by t.Date_Time";
    if (last > 0) {
        sql += " desc limit ?";
        parameters.emplace_back(last);
    }
    points.clear();
    serialNumbers.clear();
    CKXRowReader rows(database, sql, parameters);
    std::set<std::string> serials;
    std::string serial;
    bool first = true;
    while (rows.Next()) {
        points.push_back({rows.GetDouble(0), rows.GetDouble(1)});
        // Runs of one instrument follow each other; the set is looked at only on a change.
        CString current = rows.GetString(2);
        if (first || current.str() != serial) {
            serial = current.str();
            serials.insert(serial);
            first = false;
        }
    }
    if (last > 0) {
        std::reverse(points.begin(), points.end());
    }
    serialNumbers.assign(serials.begin(), serials.end());
}

}  // namespace kxv::store
