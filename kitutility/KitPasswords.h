// The passwords of a control kit database, kept as salted PBKDF2-HMAC-SHA256 hashes in its
// GeneralInfo row, so that reading the file never reveals them; and the wait after wrong ones,
// kept in a table of our own:
//   KitPasswordLockout(Failures: wrong passwords in a row, LockedUntil: seconds since 1970)
#pragma once

#include <stdexcept>

#include "platform/database/KXDatabase.h"
#include "platform/types/CString.h"

namespace kxv::kit {

// "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX", with a fresh random salt.
CString HashKitPassword(const CString& password);

// Whether password opens the stored value: a hash as above, or, in a file prepared by other
// means, the password itself (exact, case-sensitive). The comparison takes the same time
// wherever the texts differ.
bool KitPasswordMatches(const CString& stored, const CString& password);

// Wrong passwords in a row after which the kit database waits before it takes another.
constexpr long kKitLockAfter = 5;

// Thrown while the kit database waits; nothing was checked or written. The text is one line.
class KitPasswordsLocked : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Created by the kit database's set-up.
void CreateKitLockoutTable(CKXDatabase& database);

// Checks a password with check (true: right) under the wait: while the kit database waits,
// throws KitPasswordsLocked without checking. A right password ends the count; a wrong one
// counts, and from the fifth in a row on makes the database wait: the setting
// KXV_KIT_LOCKOUT_SECONDS (default 900) after the fifth, twice as long after each further one.
template <typename Check>
bool CheckKitPassword(CKXDatabase& database, const Check& check);

// What CheckKitPassword does around the check, in its transaction.
void RequireKitPasswordsOpen(CKXDatabase& database);
void CountKitPassword(CKXDatabase& database, bool right);

template <typename Check>
bool CheckKitPassword(CKXDatabase& database, const Check& check) {
    CKXTransaction transaction(database);
    RequireKitPasswordsOpen(database);
    const bool right = check();
    CountKitPassword(database, right);
    transaction.Commit();
    return right;
}

}  // namespace kxv::kit
