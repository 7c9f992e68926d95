// Hashing and checking the kit database passwords, with the platform's password hashes.
#include "kitutility/KitPasswords.h"

#include "platform/utility/PasswordHash.h"

namespace kxv::kit {

CString HashKitPassword(const CString& password) {
    return HashPassword(password);
}

bool KitPasswordMatches(const CString& stored, const CString& password) {
    if (IsPasswordHash(stored)) {
        return PasswordHashMatches(stored, password);
    }
    return SameSecret(stored, password);
}

}  // namespace kxv::kit
