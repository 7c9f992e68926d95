// Checks and terminal-safe echoes of the names the commands take.
#include "commands/Names.h"

#include <cstdio>

#include "commands/UsageError.h"

namespace kxv::commands {

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when it is not valid
// UTF-8 (a stray byte, a truncated or overlong sequence, a surrogate, past U+10FFFF).
std::size_t Decode(const std::string& text, std::size_t at, char32_t& code) {
    // Reads each byte as unsigned, so the range tests below hold whatever the signedness of char.
    // Callers only pass an at that is below text.size().
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if (first >= 0xC2 && first <= 0xDF) {
        // Lead bytes 0xC0 and 0xC1 are left out of this range because they could only encode ASCII
        // in two bytes.
        length = 2;
        code = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        code = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        code = first & 0x07;
    } else {
        return 0;
    }
    // A truncated sequence is rejected before any continuation byte is read, so nothing past the
    // end is touched.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Each continuation byte must have the form 10xxxxxx, and it adds six bits to the code
        // point.
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest code point each length may carry. E0 80 80 decodes to 0, which is below 0x800,
    // so it is rejected as overlong. F4 90 80 80 decodes to 0x110000, which is above 0x10FFFF.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Covers the C0 controls, DEL and the C1 controls U+0080 to U+009F.
bool IsControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

void CheckName(const std::string& what, const std::string& value) {
    std::size_t characters = 0;
    // The count is in code points, not bytes: "é" is two bytes but one character against
    // kMaxNameLength.
    for (std::size_t at = 0; at < value.size(); ++characters) {
        char32_t code = 0;
        const std::size_t length = Decode(value, at, code);
        if (length == 0) {
            throw UsageError("the " + what + " \"" + Printable(value) + "\" is not valid UTF-8");
        }
        if (IsControl(code)) {
            throw UsageError("the " + what + " \"" + Printable(value) +
                             "\" contains a control character");
        }
        at += length;
    }
    // The length is judged only after the whole scan, so an encoding or control-character error is
    // reported first.
    if (characters > kMaxNameLength) {
        throw UsageError("the " + what + " is " + std::to_string(characters) +
                         " characters long; at most " + std::to_string(kMaxNameLength) +
                         " are kept");
    }
}

std::optional<long long> WholeNumber(const std::string& text, long long max) {
    // A lone "0" is accepted, but "07" is rejected.
    if (text.empty() || (text[0] == '0' && text.size() > 1)) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char digit : text) {
        // Checks the bound before multiplying, so value never goes past max. With max 255 and
        // "256", value 25 meets digit 6: (255-6)/10 is 24, and 25 > 24 gives nullopt. For "255",
        // (255-5)/10 is 25, so the result is 255.
        if (digit < '0' || digit > '9' || value > (max - (digit - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (digit - '0');
    }
    return value;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Decode(text, at, code);
        // Valid text that is not a control is copied unchanged, multibyte sequences included.
        if (length != 0 && !IsControl(code)) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        // Only single-byte \n, \t and \r get short escapes. Other C0 controls and DEL fall through
        // to \xNN.
        if (length == 1 && byte == '\n') {
            out += "\\n";
        } else if (length == 1 && byte == '\t') {
            out += "\\t";
        } else if (length == 1 && byte == '\r') {
            out += "\\r";
        } else {
            // A C1 control is escaped byte by byte, as is every byte of invalid UTF-8.
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i) {
                // Holds a backslash, an x, two hex digits and the terminating nul.
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02x",
                              static_cast<unsigned char>(text[at + i]));
                out += escape;
            }
            // After an invalid byte, decoding restarts at the next byte. A C1 control such as
            // U+0085 becomes \xc2\x85.
            at += bytes;
            continue;
        }
        at += 1;
    }
    return out;
}

std::string JsonText(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kxv::commands
