// The text of a judged value.
#include "validators/JudgedValueText.h"

#include <cstdio>
#include <cstdlib>

namespace kxv {

namespace {

bool ReadsAs(const std::string& text, double value) {
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && read == value;
}

}  // namespace

std::string JudgedValueText(double value, const std::string& rounded, bool within) {
    if (within || ReadsAs(rounded, value)) {
        return rounded;
    }
    // 17 significant digits read back as any double.
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (ReadsAs(text, value)) {
            break;
        }
    }
    return text;
}

}  // namespace kxv
