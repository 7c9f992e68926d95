// Baselines, Westgard rules and specification limits of a QC trend.
#include "validators/TrendSeries.h"

#include <cmath>

namespace kxv::trend {

// Built once from AllCriteria in the same order. Metric.name holds the criterion's key (such as
// "optics.rp1_cv"), and label holds its display name.
const std::vector<Metric>& Metrics() {
    static const std::vector<Metric> metrics = [] {
        std::vector<Metric> list;
        for (const criteria::AnyCriterion& c : criteria::AllCriteria()) {
            list.push_back({c.key, c.procedure, c.name});
        }
        return list;
    }();
    return metrics;
}

// Matches against the key, not the label, so "RP1 CV %" finds nothing.
const Metric* FindMetric(const std::string& name) {
    for (const Metric& metric : Metrics()) {
        if (name == metric.name) {
            return &metric;
        }
    }
    return nullptr;
}

// Looks up the criterion by the metric's key. It returns empty Limits (no low, high or judge) both
// when the key is unknown and when the set lacks the procedure's specification. IsWithin accepts
// any value against empty Limits.
Limits LimitsOf(const Metric& metric, const CValidationSpecSet& set) {
    const criteria::AnyCriterion* criterion = criteria::FindCriterion(metric.name);
    if (criterion == nullptr) {
        return {};
    }
    return criterion->limits(set, *criterion).value_or(Limits{});
}

// A bound judge overrides the low and high fields entirely. Without one, inclusiveness decides
// ties: with low {4.19, inclusive}, 4.19 passes, and with exclusive it fails.
bool IsWithin(double value, const Limits& limits) {
    if (limits.judge) {
        return limits.judge(value);
    }
    if (limits.low &&
        !(limits.low->inclusive ? value >= limits.low->value : value > limits.low->value)) {
        return false;
    }
    if (limits.high &&
        !(limits.high->inclusive ? value <= limits.high->value : value < limits.high->value)) {
        return false;
    }
    return true;
}

Baseline ComputeBaseline(const std::vector<Point>& points, const BaselineChoice& choice) {
    std::vector<double> values;
    if (choice.byDates) {
        for (const Point& point : points) {
            // Dates select a half-open window, so a run exactly at until belongs to the next
            // window. In this mode no count check applies, and only the size check below can
            // reject it.
            if (point.dateTime >= choice.since && point.dateTime < choice.until) {
                values.push_back(point.value);
            }
        }
    } else {
        // A default count quietly shrinks to the series length, so 12 points with count 20 use all
        // 12. An explicit count that the series cannot fill is an error instead.
        if (choice.countAsked && points.size() < choice.count) {
            throw TrendError("the baseline asks for " + std::to_string(choice.count) +
                             " points, the series has " + std::to_string(points.size()));
        }
        const size_t n = std::min(choice.count, points.size());
        for (size_t i = 0; i < n; ++i) {
            values.push_back(points[i].value);
        }
    }
    if (values.size() < 2) {
        throw TrendError("the baseline has " + std::to_string(values.size()) +
                         (values.size() == 1 ? " point" : " points") + "; it needs at least 2");
    }
    Baseline baseline;
    baseline.n = values.size();
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    baseline.mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (double v : values) {
        squares += (v - baseline.mean) * (v - baseline.mean);
    }
    // Sample standard deviation divides by n - 1. For example, values 2 and 4 give mean 3, squares
    // 2 and sd √2 ≈ 1.414.
    baseline.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
    // Equal values can leave a rounding residue instead of an exact 0.
    if (!(baseline.sd > 1e-12 * std::max(1.0, std::fabs(baseline.mean)))) {
        throw TrendError("the baseline's standard deviation is 0: its points are all equal");
    }
    return baseline;
}

std::vector<unsigned> ApplyWestgard(const std::vector<double>& z) {
    std::vector<unsigned> flags(z.size(), 0);
    // The length of the run of points ending here above +1, below -1, above 0, below 0.
    size_t above1 = 0, below1 = 0, above0 = 0, below0 = 0;
    for (size_t i = 0; i < z.size(); ++i) {
        const double v = z[i];
        // Each counter restarts at 0 as soon as a point breaks its run. A z of exactly 0 breaks
        // both the above-0 and below-0 runs.
        above1 = v > 1 ? above1 + 1 : 0;
        below1 = v < -1 ? below1 + 1 : 0;
        above0 = v > 0 ? above0 + 1 : 0;
        below0 = v < 0 ? below0 + 1 : 0;
        unsigned f = 0;
        if (std::fabs(v) > 2)
            f |= k1_2s;
        // A point beyond 3 always also carries the 1-2s bit, since it is beyond 2 as well.
        if (std::fabs(v) > 3)
            f |= k1_3s;
        if (i > 0) {
            const double p = z[i - 1];
            // Consecutive points must be beyond 2 on the same side for 2-2s. For R-4s they must be
            // beyond 2 on opposite sides; for example, z = 2.5 followed by -2.3 spans 4.8.
            if ((v > 2 && p > 2) || (v < -2 && p < -2))
                f |= k2_2s;
            if ((v > 2 && p < -2) || (v < -2 && p > 2))
                f |= kR_4s;
        }
        // Fires on the 4th consecutive point beyond 1 on one side, and again on every later point
        // while the run continues. 10-x works the same way from the 10th point on one side of the
        // mean.
        if (above1 >= 4 || below1 >= 4)
            f |= k4_1s;
        if (above0 >= 10 || below0 >= 10)
            f |= k10_x;
        flags[i] = f;
    }
    return flags;
}

std::vector<std::string> RuleNames(unsigned rules) {
    static const char* const names[] = {"1-2s", "1-3s", "2-2s", "R-4s", "4-1s", "10-x"};
    std::vector<std::string> out;
    // Bit positions match the Rule enum, so names come out in enum order. Bits above the sixth are
    // ignored.
    for (unsigned bit = 0; bit < 6; ++bit) {
        if (rules & (1u << bit)) {
            out.push_back(names[bit]);
        }
    }
    return out;
}

void JudgeSeries(const std::vector<Point>& points, const BaselineChoice& choice,
                 const std::optional<Limits>& limits, Series& series) {
    // ComputeBaseline runs first, so if it throws, series is left untouched.
    series.baseline = ComputeBaseline(points, choice);
    series.limits = limits;
    std::vector<double> z(points.size());
    // Every point gets a z-score, including those that formed the baseline, so the rules also run
    // across the baseline period.
    for (size_t i = 0; i < points.size(); ++i) {
        z[i] = (points[i].value - series.baseline.mean) / series.baseline.sd;
    }
    const std::vector<unsigned> flags = ApplyWestgard(z);
    series.points.clear();
    series.points.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        JudgedPoint point{points[i].dateTime, points[i].value, z[i], flags[i], std::nullopt};
        // Limits that carry neither a low nor a high limit leave withinSpec empty, even if they
        // carry a judge.
        if (limits && (limits->low || limits->high)) {
            point.withinSpec = IsWithin(points[i].value, *limits);
        }
        series.points.push_back(point);
    }
}

}  // namespace kxv::trend
