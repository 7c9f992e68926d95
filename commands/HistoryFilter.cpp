// Checks of the history filters.
#include "commands/HistoryFilter.h"

#include <cctype>
#include <utility>

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "platform/types/COleDateTime.h"

namespace kxv::commands {

// Each comma-separated piece is checked by CheckName before the empty test, so a bad name fails
// with CheckName's message first. An empty piece, as in "A1,,B2" or the trailing piece of "A1,",
// is a UsageError.
std::vector<std::string> LabInstrumentsOf(const HistoryFilter& filter) {
    std::vector<std::string> serials;
    if (filter.serial.empty()) {
        return serials;
    }
    size_t start = 0;
    for (;;) {
        const size_t comma = filter.serial.find(',', start);
        // On the last piece comma is npos, so comma - start wraps to a huge count and substr takes
        // the rest of the text.
        serials.push_back(filter.serial.substr(start, comma - start));
        CheckName("serial number", serials.back());
        if (serials.back().empty()) {
            throw UsageError("--serial lists serial numbers separated by commas, not \"" +
                             Printable(filter.serial) + "\"");
        }
        if (comma == std::string::npos) {
            return serials;
        }
        start = comma + 1;
    }
}

double DayStart(const std::string& text, const std::string& option) {
    // The text must be exactly ten characters, with dashes at 4 and 7 and digits everywhere else,
    // before any std::stoi runs, so stoi only ever sees digits.
    bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    for (size_t i = 0; shaped && i < text.size(); ++i) {
        shaped = i == 4 || i == 7 || std::isdigit(static_cast<unsigned char>(text[i]));
    }
    COleDateTime day;
    // A nonzero result of SetDate is a day it refuses, such as 2023-02-30. That day gets the same
    // message as a malformed text.
    if (!shaped || day.SetDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                               std::stoi(text.substr(8, 2))) != 0) {
        throw UsageError(option + " takes a day as YYYY-MM-DD, not \"" + Printable(text) + "\"");
    }
    return day.m_dt;
}

kxv::store::RunFilter RunFilterOf(const HistoryFilter& history) {
    kxv::store::RunFilter filter;
    if (!history.since.empty()) {
        filter.since = DayStart(history.since, "--since");
    }
    if (!history.until.empty()) {
        // The bound becomes the start of the next day, so --until 2024-05-03 keeps every run up to
        // the end of the 3rd.
        filter.until = DayStart(history.until, "--until") + 1.0;  // the whole day
    }
    // Because until was moved a day on, since equals until only when since is the day after until.
    // The same day given twice passes.
    if (filter.since && filter.until && *filter.since >= *filter.until) {
        throw UsageError("--since " + history.since + " is after --until " + history.until);
    }
    const std::pair<const char*, const std::string*> names[] = {
        {"control number", &history.control},
        {"serial number", &history.serial},
        {"operator", &history.operatorName},
        {"specification", &history.spec},
    };
    // The serial is checked whole, commas included, and stored unsplit. LabInstrumentsOf is what
    // splits it.
    for (const auto& [what, value] : names) {
        CheckName(what, *value);
    }
    filter.controlNumber = history.control;
    filter.serialNumber = history.serial;
    filter.operatorName = history.operatorName;
    filter.specification = history.spec;
    return filter;
}

}  // namespace kxv::commands
