// Reading the lab server across instruments. Trends are read straight from the server's
// tables; results are brought, instrument by instrument, into a private temporary validation
// database, so that they are judged and listed by the very code that lists an instrument's
// own records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "server/LabServer.h"
#include "stores/RunFilter.h"
#include "validators/TrendSeries.h"

namespace kxv::server {

// The serial numbers of the instruments the server holds, sorted.
std::vector<std::string> LabInstruments(LabServer& server);

// Calls visit for each instrument of serials (every instrument when empty), in serial-number
// order, with a read-only data manager over that instrument's runs on the server that filter
// takes (its serial number is not used: serials pick the instruments), with the
// specifications and control numbers. A serial number
// the server does not hold is a ServerUsageError, raised before any visit. The temporary
// databases are removed, also when visit throws.
void ForEachInstrument(
    LabServer& server, const std::vector<std::string>& serials, const store::RunFilter& filter,
    const std::function<void(const std::string& serial, const CKXVDataManager& records)>& visit);

// The trend of query's metric on each instrument of serials (every instrument when empty)
// that holds a result the query takes, in serial-number order: each series as `kxv trend`
// gives it on that instrument's own database (its control number and target, when the query
// names none, those of the instrument's newest run), with `instrument` the serial number the
// instrument syncs under. Read in one snapshot of the server. Empty when no instrument holds a
// result the query takes; TrendError, naming the instrument, when a baseline cannot be made.
std::vector<trend::Series> LabTrend(LabServer& server, const std::vector<std::string>& serials,
                                    const CKXVDataManager::TrendQuery& query);

}  // namespace kxv::server
