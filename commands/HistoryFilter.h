// The filters of a history read (results and trend): dates, control number, instrument,
// operator, specification and the newest N, as the caller gives them, checked and turned into
// a run filter.
#pragma once

#include <string>
#include <vector>

#include "stores/RunFilter.h"

namespace kxv::commands {

struct HistoryFilter {
    std::string since;  // YYYY-MM-DD, both days included; empty: no bound
    std::string until;
    std::string control;  // empty: any
    std::string serial;
    std::string operatorName;
    std::string spec;
    long last = 0;  // 0: all
};

// The run filter of the filters; UsageError for a malformed date, since after until, or a
// name that is not a valid one.
kxv::store::RunFilter RunFilterOf(const HistoryFilter& filter);

// The lab instruments the serial filter picks: a comma-separated list of serial numbers, each
// checked as a name; empty: every instrument.
std::vector<std::string> LabInstrumentsOf(const HistoryFilter& filter);

// The OLE date of the start of a day given as YYYY-MM-DD; UsageError naming the option when
// the text is not such a day.
double DayStart(const std::string& text, const std::string& option);

}  // namespace kxv::commands
