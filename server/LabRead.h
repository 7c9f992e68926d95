// Reading the lab server across instruments: each instrument's records are brought into a
// private, temporary validation database, so that they are judged and listed by the very
// code that lists an instrument's own records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "server/LabServer.h"

namespace kxv::server {

// The serial numbers of the instruments the server holds, sorted.
std::vector<std::string> LabInstruments(LabServer& server);

// Calls visit for each instrument of serials (every instrument when empty), in serial-number
// order, with a read-only data manager over that instrument's records on the server. A serial
// number the server does not hold is a ServerUsageError, raised before any visit. The
// temporary databases are removed, also when visit throws.
void ForEachInstrument(
    LabServer& server, const std::vector<std::string>& serials,
    const std::function<void(const std::string& serial, const CKXVDataManager& records)>& visit);

}  // namespace kxv::server
