// How every printed table shows a judged value: a value out of its limits is never printed
// rounded, since rounded it could read as the limit it fails (4773.6 as 4774 against
// "4774 - 6593").
#pragma once

#include <string>

namespace kxv {

// rounded is value as its table formats it (its decimals). Returns rounded when the value is
// within its limits or rounded reads back as the value itself; otherwise the shortest text
// that does.
std::string JudgedValueText(double value, const std::string& rounded, bool within);

}  // namespace kxv
