// QC trends of one stored value over many runs: the metrics that can be followed, a series'
// baseline, the Westgard rules and the specification's limits. Pure computation on points
// handed in, so that any reader of stored runs (this instrument's database, a lab-wide store)
// can feed it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "specs/CValidationSpecSet.h"
#include "validators/Criteria.h"

namespace kxv::trend {

using Procedure = criteria::Procedure;

struct Metric {
    const char* name;  // "optics.rp1_cv"
    Procedure procedure;
    const char* label;  // "RP1 CV %", for charts and tables
};

// Every criterion of every procedure, in the order of their tables.
const std::vector<Metric>& Metrics();
// The metric of that name, or null.
const Metric* FindMetric(const std::string& name);

using Limit = criteria::Limit;
using Limits = criteria::Limits;
// The limits a specification set puts on the metric, bound to its validator's comparison.
Limits LimitsOf(const Metric& metric, const CValidationSpecSet& set);
// By the validator's comparison where the limits have one, else by the limits alone.
bool IsWithin(double value, const Limits& limits);

// A series is bad input when it cannot be judged: too few baseline points, no spread.
class TrendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stored value of a run. dateTime is the run's key as an OLE date (UTC).
struct Point {
    double dateTime;
    double value;
};

// Which points make the baseline: the first `count` (all of them when there are fewer and
// count was not asked for), or those whose run lies in [since, until), OLE dates.
struct BaselineChoice {
    size_t count = 20;
    bool countAsked = false;
    bool byDates = false;
    double since = 0;
    double until = 0;
};

struct Baseline {
    size_t n = 0;
    double mean = 0;
    double sd = 0;  // sample standard deviation (n - 1)
};

// The baseline of points (oldest first); TrendError with a line for the user when it has
// fewer than 2 points or no spread.
Baseline ComputeBaseline(const std::vector<Point>& points, const BaselineChoice& choice);

// The rules, as bits of a point's flags.
enum Rule : unsigned {
    k1_2s = 1u << 0,  // warning only
    k1_3s = 1u << 1,
    k2_2s = 1u << 2,
    kR_4s = 1u << 3,
    k4_1s = 1u << 4,
    k10_x = 1u << 5,
};
// Flags of every rule that completes at each point, for z-scores oldest first.
std::vector<unsigned> ApplyWestgard(const std::vector<double>& z);
// "1-2s", "1-3s", ... in the order of the bits.
std::vector<std::string> RuleNames(unsigned rules);
// Whether any rule that rejects the run is among the flags (all but 1-2s).
inline bool IsRejecting(unsigned rules) {
    return (rules & ~static_cast<unsigned>(k1_2s)) != 0;
}

// A judged series: what the commands print and the chart draws.
struct JudgedPoint {
    double dateTime;
    double value;
    double z;
    unsigned rules;
    std::optional<bool> withinSpec;  // none when the specification has no limit for it
};
struct Series {
    std::string metric;
    std::string controlNumber;
    std::string target;         // "Low" or "High"
    std::string specification;  // of the newest run
    std::string instrument;     // serial number(s) of the runs
    Baseline baseline;
    std::optional<Limits> limits;  // none when the specification is not known
    std::vector<JudgedPoint> points;
};

// Judges points (oldest first) against their baseline and the limits.
void JudgeSeries(const std::vector<Point>& points, const BaselineChoice& choice,
                 const std::optional<Limits>& limits, Series& series);

}  // namespace kxv::trend
