// The accounts of the validation database and its CFR setting (21 CFR 11): who may sign in, in
// which role, and whether the database runs in the mode where every run and change is made by an
// account. Tables of our own:
//   Accounts(UserName unique whatever the letter case and never reused, FullName unique
//            whatever the letter case, Role, PasswordHash "pbkdf2-sha256$N$SALT$HASH",
//            Active 0/1, FailedAttempts, Created, LockedUntil (ISO UTC; empty: not locked),
//            MustChange 0/1 (a password someone else set), PasswordSet (ISO UTC))
//   PasswordHistory(UserName, PasswordHash, Date_Time)  - every password an account was given
//   DatabaseSettings(Name, Value)  - "cfr": "on" or "off" (absent: off); the password rules
//            (kMinLength ...); "recovery-code": the hash of the recovery code, empty once spent
// Every change of an account or of a setting is an entry of the audit trail, written in the
// same transaction: user.add, user.disable, user.enable, user.unlock, user.passwd, user.lock,
// user.signin.failed (a wrong password, or a name that is no account), user.signin.refused (a
// locked or disabled account), user.signin.reset (the count reset by a right one),
// database.setting, recovery.make, recovery.used, recovery.refused, user.upgrade (a row of an
// older layout as the upgrade leaves it). Each carries the SHA-256 of
// the row it leaves, never the row. A refused sign-in is committed whatever the caller does
// afterwards.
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
// Wrong passwords in a row that lock an account for a while (the setting lockout-seconds);
// each further wrong one, tried after the wait, doubles it.
constexpr long kLockAfter = 5;
// How many of the passwords an account had last a new one must differ from.
constexpr long kPasswordHistory = 5;

// The settings of the database an administrator changes (kxv db set NAME VALUE), with their
// defaults: the shortest new password; the days a password holds before the account must set
// a new one to validate in CFR mode or sign (0: for ever); the first wait of a locked account.
constexpr char kMinLength[] = "password-min-length";
constexpr char kMaxAgeDays[] = "password-max-age-days";
constexpr char kLockoutSeconds[] = "lockout-seconds";
constexpr long kDefaultMinLength = 10;
constexpr long kDefaultMaxAgeDays = 180;
constexpr long kDefaultLockoutSeconds = 900;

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
    std::string created;      // ISO UTC
    std::string lockedUntil;  // ISO UTC with milliseconds; empty: never locked
    bool mustChange = false;  // its password was set by someone else
    std::string passwordSet;  // ISO UTC
    // Whether it waits now after too many wrong passwords.
    bool Locked() const;
    // Whether the account may sign in: active and not locked.
    bool Usable() const { return active && !Locked(); }
};

// Whether a and b are one person: the same user name or the same full name (any letter case,
// spaces around ignored).
bool SamePerson(const Account& a, const Account& b);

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
    // A validation run and its results: in CFR mode, an account signed in that set its own
    // password and not too long ago.
    Run,
    // A change of the accounts or the settings: always an administrator signed in.
    AccountChange,
    // A signature: always a reviewer signed in, with a password of its own not too old.
    Signature,
};

// Creates the tables that are missing, and brings an accounts table of an older layout up to
// date (part of the set-up of a validation database opened for writing).
void CreateTables(CKXDatabase& database);
// Whether the accounts of an older layout wait for CreateTables.
bool NeedsUpgrade(CKXDatabase& database);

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
// case), a full name another account has, an empty name or full name, an unknown role or a
// password the rules refuse (CheckNewPassword) is Refused. The first account, an
// administrator, is added by anyone and its password is its own; every later one's is
// temporary (it must set its own before it validates in CFR mode or signs).
void AddAccount(CKXDatabase& database, const Actor& actor, const Account& account,
                const std::string& password);
// Disables an account (until an administrator enables it); Refused when there is no such
// account, it is disabled already, or it is the last usable administrator.
void DisableAccount(CKXDatabase& database, const Actor& actor, const std::string& user);
// Makes a disabled or locked account usable again, its count of wrong passwords reset.
void EnableAccount(CKXDatabase& database, const Actor& actor, const std::string& user);
// Ends the wait of a locked account, its count of wrong passwords reset. Refused when it is not
// locked.
void UnlockAccount(CKXDatabase& database, const Actor& actor, const std::string& user);
// Sets a new password and resets the count of wrong passwords (a locked account is usable
// again; a disabled one stays disabled). The account's own change when actor signed in as
// user (an administrator too); else an administrator's reset, whose password is temporary.
// Refused for an unknown account or a password the rules refuse. Returns whether the password
// is temporary.
bool SetPassword(CKXDatabase& database, const Actor& actor, const std::string& user,
                 const std::string& password);
// Refused unless password may be user's new one: as long as the setting password-min-length
// asks, not the user name (in any letter case), and none of the last kPasswordHistory ones.
void CheckNewPassword(CKXDatabase& database, const std::string& user, const std::string& password);

// Signs user in with password: the actor of the changes the account makes from now on, with
// reason. A wrong password is counted (and the fifth in a row locks the account for a while,
// recorded as user.lock, by the connection's operator) before it is Refused; a right one resets
// the count. A locked account is Refused without looking at the password, a disabled one after.
// An unknown name and a wrong password are refused alike. Each refusal is an audit entry of its
// own transaction: call it outside any other.
Actor SignIn(CKXDatabase& database, const std::string& user, const std::string& password,
             const std::optional<std::string>& reason = std::nullopt);

// The CFR setting.
bool IsCfrOn(CKXDatabase& database);
// Switches it (recorded as database.setting); turning it on needs a usable administrator.
// Turning it on when there is no unspent recovery code makes one: returned, to be shown once.
std::optional<std::string> SetCfr(CKXDatabase& database, const Actor& actor, bool on);

// Whether name is a setting of kSettings below; its value, or the default.
bool IsRuleSetting(const std::string& name);
long RuleSetting(CKXDatabase& database, const std::string& name);
// Changes a rule setting (recorded as database.setting): a whole number, at least 1 for the
// length and the wait, at least 0 for the age. Refused otherwise.
void SetRuleSetting(CKXDatabase& database, const Actor& actor, const std::string& name,
                    const std::string& value);

// A new recovery code, replacing any other (recorded as recovery.make): returned, to be shown
// once; only its hash is kept.
std::string MakeRecoveryCode(CKXDatabase& database, const Actor& actor);
// Ends the wait of a locked administrator with the recovery code, which is spent by it. A
// wrong or spent code, or an account that is no administrator, is Refused. Every use is an
// audit entry of its own transaction (recovery.used or recovery.refused).
void UnlockWithRecoveryCode(CKXDatabase& database, const std::string& user,
                            const std::string& code);

}  // namespace kxv::accounts
