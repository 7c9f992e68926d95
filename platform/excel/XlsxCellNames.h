// Cell names: "B3" is row 3, column 2.
#pragma once

#include <string>

namespace kxv::xlsx {

constexpr long kMaxRows = 1048576;
constexpr long kMaxColumns = 16384;

// The A1 name of a cell ("B3" for row 3, column 2); throws CExcelException outside the sheet.
std::string CellName(long row, long column);
// Reads "B3" or "$B$3"; false when it names no cell of a sheet.
bool ParseCellName(const std::string& name, long& row, long& column);

}  // namespace kxv::xlsx
