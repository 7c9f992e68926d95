// The filters that kxv results and kxv trend share: dates, control number, instrument,
// operator, specification and the newest N, checked and turned into a run filter.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "stores/RunFilter.h"

namespace kxv::app {

struct HistoryOptions {
    std::string since;  // YYYY-MM-DD, both days included
    std::string until;
    std::string control;
    std::string serial;
    std::string operatorName;
    std::string spec;
    long last = 0;  // 0: all
};

void AddHistoryOptions(CLI::App& command, HistoryOptions& options);

// The run filter of the options; UsageError for a malformed date, since after until, or a
// name that is not a valid one.
kxv::store::RunFilter RunFilterOf(const HistoryOptions& options);

// The lab instruments --serial picks: a comma-separated list of serial numbers, each checked
// as a name; empty: every instrument.
std::vector<std::string> LabInstrumentsOf(const HistoryOptions& options);

// The OLE date of the start of a day given as YYYY-MM-DD; UsageError naming the option when
// the text is not such a day.
double DayStart(const std::string& text, const std::string& option);

}  // namespace kxv::app
