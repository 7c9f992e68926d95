// Cell names and the bounds of a worksheet.
#include "platform/excel/XlsxCellNames.h"

#include <cctype>
#include <charconv>

#include "platform/excel/CException.h"

namespace kxv::xlsx {

// Outside the 1..kMaxRows by 1..kMaxColumns sheet this fails rather than produce a name.
std::string CellName(long row, long column) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
        Fail("Row " + std::to_string(row) + ", column " + std::to_string(column) +
             " lies outside the worksheet.");
    }
    std::string letters;
    // Column letters are bijective base 26, so each step takes rest - 1 before dividing and
    // prepends a letter: column 28 gives 'B', then rest 1 gives 'A', so "AB".
    for (long rest = column; rest > 0; rest = (rest - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    }
    return letters + std::to_string(row);
}

bool ParseCellName(const std::string& name, long& row, long& column) {
    // A '$' before the letters and another before the digits are skipped; at most three letters
    // are read, so "ABCD1" fails when from_chars meets "D1".
    size_t i = name.size() > 0 && name[0] == '$' ? 1 : 0;
    column = 0;
    const size_t lettersStart = i;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i])) &&
           i - lettersStart < 3) {
        column = column * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
        ++i;
    }
    if (i == lettersStart) {
        return false;
    }
    if (i < name.size() && name[i] == '$') {
        ++i;
    }
    const auto result = std::from_chars(name.data() + i, name.data() + name.size(), row);
    // The isdigit test rejects a leading '-' that from_chars would accept; row and column may
    // already be overwritten when false comes back.
    return result.ec == std::errc() && result.ptr == name.data() + name.size() &&
           std::isdigit(static_cast<unsigned char>(name[i])) && row >= 1 && row <= kMaxRows &&
           column >= 1 && column <= kMaxColumns;
}

}  // namespace kxv::xlsx
