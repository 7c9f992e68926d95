// Options of the history filters.
#include "app/HistoryFilter.h"

#include <climits>
#include <optional>
#include <string>

#include "commands/Names.h"

namespace kxv::app {

// Each filter option is bound straight to its field in options, so an option that is not given
// leaves its field as it was.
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
                // An empty returned string tells CLI11 the value passes. Anything WholeNumber
                // turns down with LONG_MAX as its limit fails, and so does 0. So "--last 5"
                // passes, while "--last 0" gets the message naming the range from 1 to LONG_MAX.
                const std::optional<long long> n = kxv::commands::WholeNumber(text, LONG_MAX);
                return n && *n > 0 ? std::string()
                                   : "takes a whole number from 1 to " + std::to_string(LONG_MAX);
            },
            "N"));
}

}  // namespace kxv::app
