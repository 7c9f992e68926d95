// The passwords of a control kit database, kept as salted PBKDF2-HMAC-SHA256 hashes in its
// GeneralInfo row, so that reading the file never reveals them.
#pragma once

#include "platform/types/CString.h"

namespace kxv::kit {

// "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX", with a fresh random salt.
CString HashKitPassword(const CString& password);

// Whether password opens the stored value: a hash as above, or, in a file prepared by other
// means, the password itself (exact, case-sensitive). The comparison takes the same time
// wherever the texts differ.
bool KitPasswordMatches(const CString& stored, const CString& password);

}  // namespace kxv::kit
