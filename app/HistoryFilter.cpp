// Options and checks of the history filters.
#include "app/HistoryFilter.h"

#include <cctype>
#include <climits>
#include <optional>

#include "app/Command.h"
#include "commands/Names.h"
#include "platform/types/COleDateTime.h"

namespace kxv::app {

void AddHistoryOptions(CLI::App& command, HistoryOptions& options) {
    command.add_option("--since", options.since, "Runs on or after this day (YYYY-MM-DD, UTC)");
    command.add_option("--until", options.until, "Runs on or before this day (YYYY-MM-DD, UTC)");
    command.add_option("--control", options.control, "Runs of this control number");
    command.add_option("--serial", options.serial, "Runs on the instrument of this serial number");
    command.add_option("--operator", options.operatorName, "Runs of this operator");
    command.add_option("--spec", options.spec, "Runs judged by this specification");
    // Checked as text: the parser would read a number too large as the largest one.
    command.add_option("--last", options.last, "Only the newest N")
        ->check(CLI::Validator(
            [](std::string& text) {
                const std::optional<long long> n = WholeNumber(text, LONG_MAX);
                return n && *n > 0 ? std::string()
                                   : "takes a whole number from 1 to " + std::to_string(LONG_MAX);
            },
            "N"));
}

std::vector<std::string> LabInstrumentsOf(const HistoryOptions& options) {
    std::vector<std::string> serials;
    if (options.serial.empty()) {
        return serials;
    }
    size_t start = 0;
    for (;;) {
        const size_t comma = options.serial.find(',', start);
        serials.push_back(options.serial.substr(start, comma - start));
        CheckName("serial number", serials.back());
        if (serials.back().empty()) {
            throw UsageError("--serial lists serial numbers separated by commas, not \"" +
                             Printable(options.serial) + "\"");
        }
        if (comma == std::string::npos) {
            return serials;
        }
        start = comma + 1;
    }
}

double DayStart(const std::string& text, const std::string& option) {
    bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-';
    for (size_t i = 0; shaped && i < text.size(); ++i) {
        shaped = i == 4 || i == 7 || std::isdigit(static_cast<unsigned char>(text[i]));
    }
    COleDateTime day;
    if (!shaped || day.SetDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                               std::stoi(text.substr(8, 2))) != 0) {
        throw UsageError(option + " takes a day as YYYY-MM-DD, not \"" + Printable(text) + "\"");
    }
    return day.m_dt;
}

kxv::store::RunFilter RunFilterOf(const HistoryOptions& options) {
    kxv::store::RunFilter filter;
    if (!options.since.empty()) {
        filter.since = DayStart(options.since, "--since");
    }
    if (!options.until.empty()) {
        filter.until = DayStart(options.until, "--until") + 1.0;  // the whole day
    }
    if (filter.since && filter.until && *filter.since >= *filter.until) {
        throw UsageError("--since " + options.since + " is after --until " + options.until);
    }
    const std::pair<const char*, const std::string*> names[] = {
        {"control number", &options.control},
        {"serial number", &options.serial},
        {"operator", &options.operatorName},
        {"specification", &options.spec},
    };
    for (const auto& [what, value] : names) {
        CheckName(what, *value);
    }
    filter.controlNumber = options.control;
    filter.serialNumber = options.serial;
    filter.operatorName = options.operatorName;
    filter.specification = options.spec;
    return filter;
}

}  // namespace kxv::app
