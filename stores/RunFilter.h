// RunFilter: which stored runs a history read takes (dates, control number, instrument,
// operator, specification, RP1 target), as conditions on the runs' table with bound values.
#pragma once

#include <optional>
#include <string>

#include "platform/database/KXSqlParameter.h"

namespace kxv::store {

struct RunFilter {
    std::optional<double> since;  // OLE dates: runs at or after since, before until
    std::optional<double> until;
    std::string controlNumber;  // empty: any
    std::string serialNumber;
    std::string operatorName;
    std::string specification;
    std::optional<long> target;  // the RP1 target type, 0 low, 1 high

    // " and ..." conditions on the ValidationResults columns of alias (exact matches), with
    // their values appended to parameters.
    std::string Conditions(const char* alias, KXSqlParameters& parameters) const;
};

}  // namespace kxv::store
