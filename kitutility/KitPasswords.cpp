// Hashing and checking the kit database passwords, with the platform's password hashes, and
// the wait after wrong ones.
#include "kitutility/KitPasswords.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/database/KXTblDataSet.h"
#include "platform/utility/PasswordHash.h"
#include "platform/utility/Settings.h"

namespace kxv::kit {

namespace {

constexpr char kTable[] = "KitPasswordLockout";

struct Lockout {
    long failures = 0;
    long lockedUntil = 0;
};

// A missing table and a table without rows both read as no failures and no wait. A database
// without the table is therefore never locked.
Lockout ReadLockout(CKXDatabase& database) {
    Lockout lockout;
    if (!database.IsTableExists(kTable)) {
        return lockout;
    }
    // The fields are bound before Open, so the values of the first row land in lockout. Any
    // further rows are ignored.
    CKXTblDataSet rows(database);
    rows.BindLongData("Failures", lockout.failures);
    rows.BindLongData("LockedUntil", lockout.lockedUntil);
    rows.Open(CString("select Failures, LockedUntil from ") + kTable);
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return Lockout{};
    }
    return lockout;
}

long LockoutSeconds() {
    // A setting that is not a number, or is zero or negative, falls back to 900 seconds.
    const long seconds = std::atol(GetSetting("KXV_KIT_LOCKOUT_SECONDS", "900").GetString());
    return seconds > 0 ? seconds : 900;
}

std::string UtcText(long seconds) {
    const std::time_t time = seconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

}  // namespace

CString HashKitPassword(const CString& password) {
    return HashPassword(password);
}

bool KitPasswordMatches(const CString& stored, const CString& password) {
    if (IsPasswordHash(stored)) {
        return PasswordHashMatches(stored, password);
    }
    return SameSecret(stored, password);
}

void CreateKitLockoutTable(CKXDatabase& database) {
    if (!database.IsTableExists(kTable)) {
        database.ExecuteSqlCommand(CString("Create Table ") + kTable +
                                   "(Failures long,LockedUntil long)");
    }
}

void RequireKitPasswordsOpen(CKXDatabase& database) {
    const Lockout lockout = ReadLockout(database);
    // Both conditions must hold. Once the wait is over, the count of failures is kept, so the next
    // wrong password starts a longer wait instead of counting from one again.
    if (lockout.failures >= kKitLockAfter && std::time(nullptr) < lockout.lockedUntil) {
        throw KitPasswordsLocked(
            "the control kit database takes no password until " + UtcText(lockout.lockedUntil) +
            " after " + std::to_string(lockout.failures) + " wrong passwords; nothing was written");
    }
}

void CountKitPassword(CKXDatabase& database, bool right) {
    const Lockout before = ReadLockout(database);
    // A right password with no failures recorded writes nothing, so the usual case leaves the
    // table untouched.
    if (right && before.failures == 0) {
        return;
    }
    // For a right password, after stays at zero, which clears both the count and the wait.
    Lockout after;
    if (!right) {
        after.failures = before.failures + 1;
        if (after.failures >= kKitLockAfter) {
            // 2^(failures - 5) times the wait, kept well within a long.
            const long doublings = std::min(after.failures - kKitLockAfter, 20L);
            after.lockedUntil =
                static_cast<long>(std::time(nullptr)) + (LockoutSeconds() << doublings);
        }
    }
    // The table holds a single row. It is replaced by deleting every row and inserting the new one
    // inside the caller's transaction.
    database.ExecuteSqlCommand(CString("Delete from ") + kTable);
    database.ExecuteSqlCommand(
        CString("Insert into ") + kTable + "(Failures,LockedUntil) values(?,?)",
        {after.failures, after.lockedUntil});
}

}  // namespace kxv::kit
