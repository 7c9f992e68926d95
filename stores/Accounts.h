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
#include <utility>
#include <vector>

#include "platform/database/KXDatabase.h"

namespace kxv::accounts {

constexpr char kOperator[] = "operator";
constexpr char kReviewer[] = "reviewer";
constexpr char kAdministrator[] = "administrator";
// Wrong passwords in a row that lock an account.
constexpr long kLockAfter = 5;

bool IsRole(const std::string& role);

// Thrown when a rule refuses what was asked; nothing was changed. The text is one line.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

// Who makes a change, as every changing operation of the validation database is given it: a
// name and the reason given, and whether that name is an account that signed in with its
// password. Only SignIn makes a signed-in actor. Outside CFR mode a name alone is enough (empty:
// the user this process runs as).
class Actor {
public:
    Actor() = default;
    explicit Actor(std::string user, std::optional<std::string> reason = std::nullopt)
        : m_user(std::move(user)), m_reason(std::move(reason)) {}
    const std::string& User() const { return m_user; }
    const std::optional<std::string>& Reason() const { return m_reason; }
    // The account's role when it signed in; empty when it did not.
    const std::string& Role() const { return m_role; }
    bool SignedIn() const { return m_signedIn; }
    // The operator of the audit entries of its changes.
    CKXDatabase::Operator AsOperator() const { return {m_user, m_reason}; }

private:
    friend Actor SignIn(CKXDatabase&, const std::string&, const std::string&,
                        const std::optional<std::string>&);
    std::string m_user;
    std::optional<std::string> m_reason;
    std::string m_role;
    bool m_signedIn = false;
};

// What a change needs of its actor.
enum class Authority {
    // A change of the records (control numbers, specifications, the file itself): in CFR mode,
    // and whenever the actor signed in, an administrator.
    RecordChange,
    // A validation run and its results: in CFR mode, an account signed in.
    Run,
    // A change of the accounts or the CFR setting, or a signature: always an account signed in,
    // an administrator unless signing.
    AccountChange,
    Signature,
};

// Creates the tables that are missing (part of the set-up of a validation database).
void CreateTables(CKXDatabase& database);

// Every account, in the order they were made; none when the database has no accounts table.
std::vector<Account> ListAccounts(CKXDatabase& database);
// The account whose name is user (in any letter case); nullopt when none.
std::optional<Account> FindAccount(CKXDatabase& database, const std::string& user);
bool HasAdministrator(CKXDatabase& database);

// Refused unless actor may make a change that needs authority, as the database says now: CFR
// mode, and the actor's account still there, enabled, not locked and of the role needed. Run it
// inside the change's own write transaction, so that no other process changes the answer
// before the change is made; a database that cannot be read fails (throws), never lets through.
// Returns the actor's account as checked, when one was.
std::optional<Account> RequireAuthority(CKXDatabase& database, const Actor& actor,
                                        Authority needed);

// Each change below is made by actor, who needs an administrator's AccountChange authority
// (checked inside the change), and is recorded with actor as the operator.
// Adds an account with the hash of password. A name that exists or existed (in any letter
// case), an empty name or full name, an unknown role or an empty password is Refused. The
// first account, an administrator, is added by anyone.
void AddAccount(CKXDatabase& database, const Actor& actor, const Account& account,
                const std::string& password);
// Disables an account (until an administrator enables it); Refused when there is no such
// account, it is disabled already, or it is the last usable administrator.
void DisableAccount(CKXDatabase& database, const Actor& actor, const std::string& user);
// Makes a disabled or locked account usable again, its count of wrong passwords reset.
void EnableAccount(CKXDatabase& database, const Actor& actor, const std::string& user);
// Sets a new password and resets the count of wrong passwords (a locked account is usable
// again; a disabled one stays disabled). Refused for an unknown account or an empty password.
void SetPassword(CKXDatabase& database, const Actor& actor, const std::string& user,
                 const std::string& password);

// Signs user in with password: the actor of the changes the account makes from now on, with
// reason. A wrong password is counted (and the fifth in a row locks the account, recorded as
// user.lock, by the connection's operator) before it is Refused; a right one resets the count.
// An unknown, disabled or locked account is Refused without looking at the password. The count
// is committed whatever the caller does afterwards.
Actor SignIn(CKXDatabase& database, const std::string& user, const std::string& password,
             const std::optional<std::string>& reason = std::nullopt);

// The CFR setting.
bool IsCfrOn(CKXDatabase& database);
// Switches it (recorded as database.setting); turning it on needs a usable administrator.
void SetCfr(CKXDatabase& database, const Actor& actor, bool on);

}  // namespace kxv::accounts
