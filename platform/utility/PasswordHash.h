// Salted password hashes, "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX" (PBKDF2-HMAC-SHA256),
// as the control kit database and the accounts of the validation database keep them.
#pragma once

#include "platform/types/CString.h"

namespace kxv {

// The iteration count of new hashes: 600000. In a test build (KXV_TEST_HOOKS) the setting
// KXV_TEST_PASSWORD_ITERATIONS may lower it (never raise it); other values are ignored. A
// shipped build ignores the setting.
int PasswordHashIterations();

// A hash of password with a fresh random salt. Throws std::runtime_error when no random salt
// or no hash can be made.
CString HashPassword(const CString& password);

// Whether stored is a well-formed hash above and password derives it. A damaged hash, one
// whose count is below the count of new hashes (a weakened hash planted in a file) or beyond all
// reason (a crafted file must not stall a check), opens nothing.
// The comparison takes the same time wherever the hashes differ.
bool PasswordHashMatches(const CString& stored, const CString& password);
// Whether stored has the form of a hash above (whether or not it is sound).
bool IsPasswordHash(const CString& stored);

// Equality of two texts in a time that does not depend on where they differ.
bool SameSecret(const CString& a, const CString& b);

}  // namespace kxv
