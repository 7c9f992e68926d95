// Password hashing with OpenSSL's PBKDF2.
#include "platform/utility/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/utility/Settings.h"

namespace kxv {

namespace {

// The first of the four '$'-separated fields. HashPassword writes it, and both parsers require it
// exactly.
constexpr char kPrefix[] = "pbkdf2-sha256";
// Written into every new hash. PasswordHashMatches also refuses stored counts below
// PasswordHashIterations().
constexpr int kIterations = 600000;
// A stored count above this is refused rather than run: a crafted file must not stall a check.
constexpr long kMaxIterations = 10000000;
// Sixteen salt bytes give 32 hex digits, and the 32 hash bytes give 64.
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

using Bytes = std::vector<unsigned char>;

// Writes the high nibble first, in lower case, so byte 0xa5 becomes "a5".
std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

// Empty or odd-length text is refused. OPENSSL_hexchar2int gives a negative value for any non-hex
// character, and that fails the whole text.
bool FromHex(const std::string& text, Bytes& bytes) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(text[i]));
        const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(text[i + 1]));
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

Bytes Derive(const CString& password, const Bytes& salt, int iterations, size_t length) {
    Bytes hash(length);
    // The length comes from GetLength, so no terminator is hashed. A failing derivation throws
    // rather than return an unfilled buffer.
    if (PKCS5_PBKDF2_HMAC(password.GetString(), password.GetLength(), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(length), hash.data()) != 1) {
        throw std::runtime_error("The password hash cannot be computed.");
    }
    return hash;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty fields are kept: "a$$b" gives "a", "", "b", and a trailing '$' adds an empty last
    // part. A stray separator therefore changes the field count that callers check.
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

int PasswordHashIterations() {
#ifdef KXV_TEST_HOOKS
    const CString setting = GetSetting("KXV_TEST_PASSWORD_ITERATIONS");
    if (!setting.IsEmpty()) {
        char* end = nullptr;
        const long value = std::strtol(setting.GetString(), &end, 10);
        // The whole setting must be a number, with end reaching the terminator, from 1 up to
        // 599999. "5000x" or "600000" falls through to the default.
        if (*end == '\0' && value >= 1 && value < kIterations) {
            return static_cast<int>(value);
        }
    }
#endif
    return kIterations;
}

CString HashPassword(const CString& password) {
    Bytes salt(kSaltBytes);
    if (RAND_bytes(salt.data(), kSaltBytes) != 1) {
        throw std::runtime_error("No random salt is available for the password hash.");
    }
    const int iterations = PasswordHashIterations();
    const Bytes hash = Derive(password, salt, iterations, kHashBytes);
    // Gives, for example, "pbkdf2-sha256$600000$" followed by 32 hex digits of salt, a '$' and 64
    // hex digits of hash.
    return CString(std::string(kPrefix) + "$" + std::to_string(iterations) + "$" + ToHex(salt) +
                   "$" + ToHex(hash));
}

bool IsPasswordHash(const CString& stored) {
    const std::vector<std::string> parts = Split(stored.str(), '$');
    // Only the field count and the prefix are checked here. The count and the hex fields are not
    // examined.
    return parts.size() == 4 && parts[0] == kPrefix;
}

bool PasswordHashMatches(const CString& stored, const CString& password) {
    const std::vector<std::string> parts = Split(stored.str(), '$');
    if (parts.size() != 4 || parts[0] != kPrefix) {
        return false;
    }
    char* end = nullptr;
    const long iterations = std::strtol(parts[1].c_str(), &end, 10);
    Bytes salt, hash;
    // The empty check is needed because strtol of "" yields 0 with end at the terminator. The
    // count must lie between PasswordHashIterations() and kMaxIterations. The salt may be any
    // non-empty hex, but the hash must decode to exactly 32 bytes.
    if (parts[1].empty() || *end != '\0' || iterations < PasswordHashIterations() ||
        iterations > kMaxIterations || !FromHex(parts[2], salt) || !FromHex(parts[3], hash) ||
        hash.size() != kHashBytes) {
        return false;  // a damaged hash opens nothing
    }
    // Derives to the stored length, then compares with CRYPTO_memcmp, whose time does not depend
    // on where the bytes differ.
    const Bytes derived = Derive(password, salt, static_cast<int>(iterations), hash.size());
    return CRYPTO_memcmp(derived.data(), hash.data(), hash.size()) == 0;
}

bool SameSecret(const CString& a, const CString& b) {
    // Lengths are compared first, so the byte comparison only ever runs over two texts of equal
    // length.
    return a.GetLength() == b.GetLength() &&
           CRYPTO_memcmp(a.GetString(), b.GetString(), static_cast<size_t>(a.GetLength())) == 0;
}

}  // namespace kxv
