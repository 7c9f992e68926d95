// Password hashes through OpenSSL.
#include "platform/excel/XlsxProtection.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/excel/CException.h"

namespace kxv::xlsx {
namespace {

// Stored in the file with the hash, so a reader repeats the same number of rounds.
constexpr int kSpinCount = 100000;

// Decodes UTF-8 to UTF-16. "é" (C3 A9) has a lead with top bits 110, so it is 2 bytes long, and it
// gives 0x03 << 6 | 0x29 = 0xE9. A bad lead, a short tail or a continuation byte not starting with
// 10 becomes U+FFFD and skips just one byte.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80       ? 1
                           : lead >> 5 == 6  ? 2
                           : lead >> 4 == 14 ? 3
                           : lead >> 3 == 30 ? 4
                                             : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool good = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            good = next >> 6 == 2;
            code = (code << 6) | (next & 0x3F);
        }
        if (!good) {
            code = 0xFFFD;
        }
        i += good ? static_cast<size_t>(length) : 1;
        // Code points above 0xFFFF become surrogate pairs: U+1F600 gives 0xF600, then D83D and
        // DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    // EVP_EncodeBlock also writes a terminating zero, hence the extra byte. A 16-byte salt needs
    // 25 bytes and returns a length of 24.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    bytes.assign(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return false;
    }
    // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included. The '=' signs at
    // the end are subtracted: a 24-character salt ending in "==" gives 18 - 2 = 16 bytes.
    const size_t padding = static_cast<size_t>(std::count(text.end() - 2, text.end(), '='));
    bytes.resize(static_cast<size_t>(length) - padding);
    return true;
}

// The hashed password of the file format: H0 = hash(salt + UTF-16LE password), then spinCount
// rounds of Hn = hash(Hn-1 + n as 4-byte little endian).
std::string HashPassword(const std::string& algorithm, const std::string& password,
                         const std::string& salt, long spinCount) {
    std::string name;
    // Dashes are dropped so that the file's "SHA-512" is looked up in OpenSSL as "SHA512".
    for (const char ch : algorithm) {
        if (ch != '-') {
            name += ch;
        }
    }
    const EVP_MD* digest = EVP_get_digestbyname(name.c_str());
    if (digest == nullptr) {
        Fail("Unsupported password hash algorithm " + algorithm + ".");
    }
    std::string input = salt;
    // The password goes into the hash as UTF-16 little endian, low byte first.
    for (const char16_t unit : Utf16(password)) {
        input += static_cast<char>(unit & 0xFF);
        input += static_cast<char>(unit >> 8);
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), hash, &size, digest, nullptr);
    unsigned char round[EVP_MAX_MD_SIZE + 4];
    // Each round hashes the previous hash followed by the round number in 4 little-endian bytes,
    // so round 1 appends 01 00 00 00. A spin count of 0 leaves the first hash as the result.
    for (long i = 0; i < spinCount; ++i) {
        std::copy(hash, hash + size, round);
        for (int k = 0; k < 4; ++k) {
            round[size + static_cast<unsigned>(k)] =
                static_cast<unsigned char>((i >> (8 * k)) & 0xFF);
        }
        EVP_Digest(round, size + 4, hash, &size, digest, nullptr);
    }
    return Base64Encode(std::string(reinterpret_cast<char*>(hash), size));
}

// The 16-bit hash of older files (and of files written by some libraries).
unsigned LegacyHash(const std::string& password) {
    const std::u16string units = Utf16(password);
    unsigned hash = 0;
    // Each UTF-16 unit is shifted left by its position plus one, and the bits above bit 14 fold
    // back into the low end. For "a", 0x61 gives 0xC2, and the final mix gives 0xC2 ^ 1 ^ 0xCE4B =
    // 0xCE88.
    for (size_t i = 0; i < units.size(); ++i) {
        unsigned value = static_cast<unsigned>(units[i]) << (i + 1);
        const unsigned rotated = value >> 15;
        value &= 0x7FFF;
        hash ^= value | rotated;
    }
    return (hash ^ static_cast<unsigned>(units.size()) ^ 0xCE4B) & 0xFFFF;
}

// Attribute names of a protection element: "workbookHashValue" on the workbook,
// "hashValue" on a sheet.
std::string AttributeName(const std::string& prefix, const char* base) {
    // "workbook" gives workbookHashValue; an empty prefix lowercases the first letter, giving
    // hashValue.
    std::string name = prefix + base;
    if (prefix.empty()) {
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    }
    return name;
}

}  // namespace

void WriteHash(pugi::xml_node element, const std::string& prefix, const std::string& password) {
    // Each call draws a fresh 16-byte salt, so the same password hashes differently every time it
    // is written.
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        Fail("No random salt for the password hash.");
    }
    const std::string saltBytes(reinterpret_cast<char*>(salt), sizeof salt);
    element.append_attribute(AttributeName(prefix, "AlgorithmName").c_str()) = "SHA-512";
    element.append_attribute(AttributeName(prefix, "HashValue").c_str()) =
        HashPassword("SHA-512", password, saltBytes, kSpinCount).c_str();
    element.append_attribute(AttributeName(prefix, "SaltValue").c_str()) =
        Base64Encode(saltBytes).c_str();
    element.append_attribute(AttributeName(prefix, "SpinCount").c_str()) = kSpinCount;
}

bool PasswordMatches(pugi::xml_node element, const std::string& prefix, const char* legacyName,
                     const std::string& password) {
    const auto attribute = [&](const char* base) {
        return std::string(element.attribute(AttributeName(prefix, base).c_str()).value());
    };
    // The SHA-based hash is checked first. The legacy attribute is consulted only when there is no
    // hash value.
    const std::string expected = attribute("HashValue");
    if (!expected.empty()) {
        std::string salt;
        // A missing salt hashes with an empty salt; only a salt that is present but cannot be
        // decoded fails.
        if (!attribute("SaltValue").empty() && !Base64Decode(attribute("SaltValue"), salt)) {
            Fail("The protection of this file has a damaged salt.");
        }
        // The spin count read from the file is used, so a missing count means 0 rounds.
        const long spin = std::atol(attribute("SpinCount").c_str());
        return HashPassword(attribute("AlgorithmName"), password, salt, spin) == expected;
    }
    const std::string legacy = element.attribute(legacyName).value();
    if (!legacy.empty()) {
        // The legacy value is read as hexadecimal, so "CE88" matches the password "a".
        return std::strtoul(legacy.c_str(), nullptr, 16) == LegacyHash(password);
    }
    return true;
}

}  // namespace kxv::xlsx
