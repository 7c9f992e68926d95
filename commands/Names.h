// Names that the commands take from their caller (control numbers, user names, serial
// numbers, specification names) and store or look up: checked before any use.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kxv::commands {

// The longest name a text column of the databases keeps, in characters.
constexpr std::size_t kMaxNameLength = 255;

// Throws UsageError naming `what` unless value is valid UTF-8, holds no control character
// and is at most kMaxNameLength characters long. An empty value is left to the caller.
void CheckName(const std::string& what, const std::string& value);

// The number a text writes plainly in decimal digits (no sign, space or leading zero), when it
// is at most max; nullopt for any other text.
std::optional<long long> WholeNumber(const std::string& text, long long max);

// The text with every control character and every byte of invalid UTF-8 written as an
// escape (\n, \t, \x1b ...), so it can be echoed to a terminal.
std::string Printable(const std::string& text);

// The JSON text the commands print, indented by two. A text that is not valid UTF-8 (a name
// stored by an older version) gets U+FFFD for its bad bytes instead of failing the listing.
std::string JsonText(const nlohmann::json& value);

}  // namespace kxv::commands
