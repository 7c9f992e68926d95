// The accounts and the CFR setting of a validation database.
#include "stores/Accounts.h"

#include <nlohmann/json.hpp>

#include "platform/database/KXTblDataSet.h"
#include "platform/utility/PasswordHash.h"
#include "stores/AccountsAudit.h"
#include "stores/AuditTrail.h"

namespace kxv::accounts {

namespace {

constexpr char kAccounts[] = "Accounts";
constexpr char kSettings[] = "DatabaseSettings";

std::string AccountJson(const Account& account) {
    return nlohmann::json{{"user", account.user},
                          {"full_name", account.fullName},
                          {"role", account.role},
                          {"active", account.active},
                          {"failed_attempts", account.failedAttempts}}
        .dump();
}

// The account's fields as the entries show them, with the SHA-256 of its row: never the row,
// which holds the password hash.
std::string AccountState(CKXDatabase& database, const Account& account) {
    return audit::WithRecords(AccountJson(account),
                              {audit::RecordState(database, kAccounts, account.user)});
}

std::vector<Account> Select(CKXDatabase& database, const CString& where,
                            const KXSqlParameters& parameters) {
    std::vector<Account> accounts;
    if (!database.IsTableExists(kAccounts)) {
        return accounts;
    }
    CString user, fullName, role, created;
    long active = 0, failed = 0;
    CKXTblDataSet rows(database);
    rows.BindStringData("UserName", user);
    rows.BindStringData("FullName", fullName);
    rows.BindStringData("Role", role);
    rows.BindStringData("Created", created);
    rows.BindLongData("Active", active);
    rows.BindLongData("FailedAttempts", failed);
    rows.Open(CString("select * from ") + kAccounts + where + " order by rowid", parameters);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        accounts.push_back(
            {user.str(), fullName.str(), role.str(), active != 0, failed, created.str()});
    }
    return accounts;
}

Account Require(CKXDatabase& database, const std::string& user) {
    std::optional<Account> account = FindAccount(database, user);
    if (!account) {
        throw Refused("there is no account " + user);
    }
    return *account;
}

void Update(CKXDatabase& database, const CKXDatabase::Operator& who, const Account& account,
            const std::string& action, const Account& before,
            const std::optional<std::string>& hash = std::nullopt) {
    CKXTransaction change(database);
    if (hash) {
        database.ExecuteSqlCommand(
            "update Accounts set Active = ?, FailedAttempts = ?, PasswordHash = ? where "
            "UserName = ?",
            {account.active ? 1L : 0L, account.failedAttempts, CString(*hash),
             CString(account.user)});
    } else {
        database.ExecuteSqlCommand(
            "update Accounts set Active = ?, FailedAttempts = ? where UserName = ?",
            {account.active ? 1L : 0L, account.failedAttempts, CString(account.user)});
    }
    RecordAudit(database, who, action, account.user, AccountJson(before),
                AccountState(database, account));
    change.Commit();
}

// The account of user, when it may act: there, enabled and not locked.
Account UsableAccount(CKXDatabase& database, const std::string& user) {
    const Account account = Require(database, user);
    if (!account.active) {
        throw Refused("the account " + account.user + " is disabled");
    }
    if (account.Locked()) {
        throw Refused("the account " + account.user + " is locked after " +
                      std::to_string(kLockAfter) +
                      " wrong passwords; an administrator must set a new password");
    }
    return account;
}

Account Administrator(CKXDatabase& database, const Actor& actor) {
    const Account account = UsableAccount(database, actor.User());
    if (account.role != kAdministrator) {
        throw Refused(account.user + " is not an administrator");
    }
    return account;
}

}  // namespace

std::optional<Account> RequireAuthority(CKXDatabase& database, const Actor& actor,
                                        Authority needed) {
    switch (needed) {
        case Authority::RecordChange:
            if (actor.SignedIn()) {
                return Administrator(database, actor);
            }
            if (IsCfrOn(database)) {
                throw Refused(
                    "the database is in CFR mode: this change needs an administrator "
                    "(--as NAME)");
            }
            return std::nullopt;
        case Authority::Run:
            if (!IsCfrOn(database)) {
                return std::nullopt;
            }
            if (!actor.SignedIn()) {
                throw Refused("the database is in CFR mode: give --user with your account name");
            }
            return UsableAccount(database, actor.User());
        case Authority::AccountChange:
            if (!actor.SignedIn()) {
                throw Refused("this needs an administrator: give --as NAME");
            }
            return Administrator(database, actor);
        case Authority::Signature:
            if (!actor.SignedIn()) {
                throw Refused("a signature needs the signer's account and password");
            }
            return UsableAccount(database, actor.User());
    }
    throw Refused("unknown authority");
}

bool IsRole(const std::string& role) {
    return role == kOperator || role == kReviewer || role == kAdministrator;
}

void CreateTables(CKXDatabase& database) {
    if (!database.IsTableExists(kAccounts)) {
        database.ExecuteSqlCommand(
            "CREATE TABLE Accounts(UserName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
            "FullName TEXT NOT NULL, Role TEXT NOT NULL CHECK (Role IN ('operator', 'reviewer', "
            "'administrator')), PasswordHash TEXT NOT NULL, Active INTEGER NOT NULL, "
            "FailedAttempts INTEGER NOT NULL, Created TEXT NOT NULL)");
    }
    if (!database.IsTableExists(kSettings)) {
        database.ExecuteSqlCommand(
            "CREATE TABLE DatabaseSettings(Name TEXT NOT NULL PRIMARY KEY, Value TEXT NOT NULL)");
    }
}

std::vector<Account> ListAccounts(CKXDatabase& database) {
    return Select(database, "", {});
}

std::optional<Account> FindAccount(CKXDatabase& database, const std::string& user) {
    std::vector<Account> found = Select(database, " where UserName = ?", {CString(user)});
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

bool HasAdministrator(CKXDatabase& database) {
    for (const Account& account : ListAccounts(database)) {
        if (account.role == kAdministrator && account.Usable()) {
            return true;
        }
    }
    return false;
}

void AddAccount(CKXDatabase& database, const Actor& actor, const Account& account,
                const std::string& password) {
    if (account.user.empty() || account.fullName.empty()) {
        throw Refused("an account needs a user name and a full name");
    }
    if (!IsRole(account.role)) {
        throw Refused("unknown role '" + account.role + "' (operator, reviewer or administrator)");
    }
    if (password.empty()) {
        throw Refused("a password must not be empty");
    }
    CKXTransaction change(database);
    const bool first = ListAccounts(database).empty();
    if (!first) {
        RequireAuthority(database, actor, Authority::AccountChange);
    }
    if (FindAccount(database, account.user)) {
        throw Refused("the user name " + account.user +
                      " is taken: user names are never reused, even of disabled accounts");
    }
    if (first && account.role != kAdministrator) {
        throw Refused("the first account must be an administrator");
    }
    Account added = account;
    added.active = true;
    added.failedAttempts = 0;
    added.created = audit::NowIso();
    database.ExecuteSqlCommand(
        "insert into Accounts(UserName, FullName, Role, PasswordHash, Active, FailedAttempts, "
        "Created) values (?, ?, ?, ?, 1, 0, ?)",
        {CString(added.user), CString(added.fullName), CString(added.role),
         HashPassword(password.c_str()), CString(added.created)});
    RecordAudit(database, actor.AsOperator(), "user.add", added.user, std::nullopt,
                AccountState(database, added));
    change.Commit();
}

void DisableAccount(CKXDatabase& database, const Actor& actor, const std::string& user) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const Account before = Require(database, user);
    if (!before.active) {
        throw Refused("the account " + before.user + " is disabled already");
    }
    Account after = before;
    after.active = false;
    if (before.role == kAdministrator && before.Usable()) {
        int others = 0;
        for (const Account& account : ListAccounts(database)) {
            others +=
                account.role == kAdministrator && account.Usable() && account.user != before.user;
        }
        if (others == 0) {
            throw Refused("the account " + before.user +
                          " is the last usable administrator; add another first");
        }
    }
    Update(database, actor.AsOperator(), after, "user.disable", before);
    change.Commit();
}

void SetPassword(CKXDatabase& database, const Actor& actor, const std::string& user,
                 const std::string& password) {
    if (password.empty()) {
        throw Refused("a password must not be empty");
    }
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const Account before = Require(database, user);
    Account after = before;
    after.failedAttempts = 0;
    Update(database, actor.AsOperator(), after, "user.passwd", before,
           HashPassword(password.c_str()).str());
    change.Commit();
}

void EnableAccount(CKXDatabase& database, const Actor& actor, const std::string& user) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const Account before = Require(database, user);
    if (before.Usable()) {
        throw Refused("the account " + before.user + " is enabled and not locked");
    }
    Account after = before;
    after.active = true;
    after.failedAttempts = 0;
    Update(database, actor.AsOperator(), after, "user.enable", before);
    change.Commit();
}

Actor SignIn(CKXDatabase& database, const std::string& user, const std::string& password,
             const std::optional<std::string>& reason) {
    CKXTransaction attempt(database);
    Account account = UsableAccount(database, user);
    const CKXDatabase::Operator& who = database.GetOperator();
    CString hash;
    CKXTblDataSet rows(database);
    rows.BindStringData("PasswordHash", hash);
    rows.Open("select PasswordHash from Accounts where UserName = ?", {CString(account.user)});
    if (rows.IsEndOfFile() || !PasswordHashMatches(hash, password.c_str())) {
        Account after = account;
        ++after.failedAttempts;
        Update(database, who, after, after.Locked() ? "user.lock" : "user.signin.failed", account);
        attempt.Commit();
        if (after.Locked()) {
            throw Refused("wrong password for " + account.user + "; the account is now locked");
        }
        throw Refused("wrong password for " + account.user);
    }
    if (account.failedAttempts != 0) {
        Account after = account;
        after.failedAttempts = 0;
        Update(database, who, after, "user.signin.reset", account);
        account = after;
    }
    attempt.Commit();
    Actor actor(account.user, reason);
    actor.m_role = account.role;
    actor.m_signedIn = true;
    return actor;
}

bool IsCfrOn(CKXDatabase& database) {
    if (!database.IsTableExists(kSettings)) {
        return false;
    }
    CString value;
    CKXTblDataSet rows(database);
    rows.BindStringData("Value", value);
    rows.Open("select Value from DatabaseSettings where Name = 'cfr'");
    return !rows.IsEndOfFile() && value == "on";
}

void SetCfr(CKXDatabase& database, const Actor& actor, bool on) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    if (on && !HasAdministrator(database)) {
        throw Refused("CFR mode needs an administrator account first (kxv users add)");
    }
    const bool before = IsCfrOn(database);
    database.ExecuteSqlCommand("delete from DatabaseSettings where Name = 'cfr'");
    database.ExecuteSqlCommand("insert into DatabaseSettings(Name, Value) values ('cfr', ?)",
                               {CString(on ? "on" : "off")});
    RecordAudit(database, actor.AsOperator(), "database.setting", "cfr",
                nlohmann::json{{"cfr", before ? "on" : "off"}}.dump(),
                audit::WithRecords(nlohmann::json{{"cfr", on ? "on" : "off"}}.dump(),
                                   {audit::RecordState(database, kSettings, std::string("cfr"))}));
    change.Commit();
}

}  // namespace kxv::accounts
