// The options of the history filters that kxv results and kxv trend share: dates, control
// number, instrument, operator, specification and the newest N.
#pragma once

#include <CLI/CLI.hpp>

#include "commands/HistoryFilter.h"

namespace kxv::app {

using HistoryOptions = kxv::commands::HistoryFilter;

void AddHistoryOptions(CLI::App& command, HistoryOptions& options);

}  // namespace kxv::app
