// The accounts of the validation database and its CFR setting (21 CFR 11): who may sign in, in
// which role, and whether the database runs in the mode where every run and change is made by an
// account. Tables of our own:
//   Accounts(UserName unique whatever the letter case and never reused, FullName, Role,
//            PasswordHash "pbkdf2-sha256$N$SALT$HASH", Active 0/1, FailedAttempts, Created)
//   DatabaseSettings(Name, Value)  - "cfr": "on" or "off" (absent: off)
// Every change of an account or of the setting is an entry of the audit trail, written in the
// same transaction: user.add, user.disable, user.enable, user.passwd, user.lock,
// user.signin.failed (a wrong password counted), user.signin.reset (the count reset by a right
// one), database.setting. Each carries the SHA-256 of the row it leaves, never the row.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/database/KXDatabase.h"

namespace kxv::accounts {

constexpr char kOperator[] = "operator";
constexpr char kReviewer[] = "reviewer";
constexpr char kAdministrator[] = "administrator";
// Wrong passwords in a row that lock an account.
constexpr long kLockAfter = 5;

bool IsRole(const std::string& role);

struct Account {
    std::string user;
    std::string fullName;
    std::string role;
    bool active = true;
    long failedAttempts = 0;
    std::string created;  // ISO UTC
    bool Locked() const { return failedAttempts >= kLockAfter; }
    // Whether the account may sign in: active and not locked.
    bool Usable() const { return active && !Locked(); }
};

// Creates the tables that are missing (part of the set-up of a validation database).
void CreateTables(CKXDatabase& database);

// Every account, in the order they were made; none when the database has no accounts table.
std::vector<Account> ListAccounts(CKXDatabase& database);
// The account whose name is user (in any letter case); nullopt when none.
std::optional<Account> FindAccount(CKXDatabase& database, const std::string& user);
bool HasAdministrator(CKXDatabase& database);

// Thrown when a rule refuses what was asked; nothing was changed. The text is one line.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Adds an account with the hash of password. A name that exists or existed (in any letter
// case), an empty name or full name, an unknown role or an empty password is Refused.
void AddAccount(CKXDatabase& database, const Account& account, const std::string& password);
// Disables an account (until an administrator enables it); Refused when there is no such
// account, it is disabled already, or it is the last usable administrator.
void DisableAccount(CKXDatabase& database, const std::string& user);
// Makes a disabled or locked account usable again, its count of wrong passwords reset.
void EnableAccount(CKXDatabase& database, const std::string& user);
// Sets a new password and resets the count of wrong passwords (a locked account is usable
// again; a disabled one stays disabled). Refused for an unknown account or an empty password.
void SetPassword(CKXDatabase& database, const std::string& user, const std::string& password);

// Signs user in with password. A wrong password is counted (and the fifth in a row locks the
// account, recorded as user.lock) before it is Refused; a right one resets the count. An
// unknown, disabled or locked account is Refused without looking at the password. The count
// is committed whatever the caller does afterwards. Returns the account.
Account SignIn(CKXDatabase& database, const std::string& user, const std::string& password);

// The CFR setting.
bool IsCfrOn(CKXDatabase& database);
// Switches it (recorded as database.setting); turning it on needs a usable administrator.
void SetCfr(CKXDatabase& database, bool on);

}  // namespace kxv::accounts
