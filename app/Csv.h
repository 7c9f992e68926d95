// RFC 4180 CSV as the commands write it: fields quoted where needed, CRLF line ends, UTF-8.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace kxv::app {

// One record: every field quoted when it holds a comma, quote, CR or LF.
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

// The leaves of a JSON object under dotted paths ("dd_median.value", "beads.0.region"), each
// as a CSV field: texts as they are, numbers in JSON's form, true/false, null as empty. An
// array of plain values is one field, its values joined by ';'.
void FlattenJson(const nlohmann::json& value, const std::string& path,
                 std::map<std::string, std::string>& fields);

}  // namespace kxv::app
