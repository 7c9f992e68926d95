// The accounts and the settings of a validation database.
#include "stores/Accounts.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/database/KXTblDataSet.h"
#include "platform/utility/PasswordHash.h"
#include "stores/AccountsAudit.h"
#include "stores/AuditTrail.h"

namespace kxv::accounts {

namespace {

// These are table and setting names used in SQL text and audit entries. kRecoveryCode names a
// DatabaseSettings row whose value is the hash of the current recovery code, or empty once it is
// spent.
constexpr char kAccounts[] = "Accounts";
constexpr char kSettings[] = "DatabaseSettings";
constexpr char kHistory[] = "PasswordHistory";
constexpr char kRecoveryCode[] = "recovery-code";
// One message for a name that is no account and a wrong password: an outsider learns nothing.
constexpr char kWrongNameOrPassword[] = "wrong user name or password";

// A moment as ISO UTC with milliseconds: these texts sort as the moments do.
std::string IsoMs(std::chrono::system_clock::time_point when) {
    // Milliseconds since the epoch are split into whole seconds for gmtime_r and a remainder for
    // the fraction. For example, 1500 ms gives second 1 and the suffix ".500Z", in the form
    // YYYY-MM-DDTHH:MM:SS.mmmZ.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// Lowers case byte by byte. The cast to unsigned char keeps bytes above 127 out of tolower's
// undefined negative range. Used for case-insensitive comparisons of user names, full names and
// passwords.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips spaces and tabs at both ends only, so "  Ann\t" becomes "Ann". A text of only blanks
// becomes empty, so two blank full names compare equal.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Builds the JSON of an account's fields for audit entries. The password hash is not among them,
// and neither are created nor passwordSet.
std::string AccountJson(const Account& account) {
    return nlohmann::json{{"user", account.user},
                          {"full_name", account.fullName},
                          {"role", account.role},
                          {"active", account.active},
                          {"failed_attempts", account.failedAttempts},
                          {"locked_until", account.lockedUntil},
                          {"must_change", account.mustChange}}
        .dump();
}

// The account's fields as the entries show them, with the SHA-256 of its row: never the row,
// which holds the password hash.
std::string AccountState(CKXDatabase& database, const Account& account) {
    return audit::WithRecords(AccountJson(account),
                              {audit::RecordState(database, kAccounts, account.user)});
}

// Reads the accounts matching where, which is appended as is after the table name. Callers
// therefore pass it with a leading space and bind values through parameters; an empty where lists
// all accounts. The bound variables are overwritten per row, so each row is copied into an Account
// before MoveNext. Rows come in insertion (rowid) order, and a missing table yields an empty list.
std::vector<Account> Select(CKXDatabase& database, const CString& where,
                            const KXSqlParameters& parameters) {
    std::vector<Account> accounts;
    if (!database.IsTableExists(kAccounts)) {
        return accounts;
    }
    // A column an older layout lacks is read as empty.
    CString user, fullName, role, created, lockedUntil, passwordSet;
    long active = 0, failed = 0, mustChange = 0;
    CKXTblDataSet rows(database);
    rows.BindStringData("UserName", user);
    rows.BindStringData("FullName", fullName);
    rows.BindStringData("Role", role);
    rows.BindStringData("Created", created);
    rows.BindLongData("Active", active);
    rows.BindLongData("FailedAttempts", failed);
    rows.BindStringData("LockedUntil", lockedUntil);
    rows.BindLongData("MustChange", mustChange);
    rows.BindStringData("PasswordSet", passwordSet);
    rows.Open(CString("select * from ") + kAccounts + where + " order by rowid", parameters);
    for (; !rows.IsEndOfFile(); rows.MoveNext()) {
        // An empty PasswordSet, as in rows written before that column existed, falls back to
        // Created. This keeps a date for the age check in OwnPasswordAccount.
        accounts.push_back({user.str(), fullName.str(), role.str(), active != 0, failed,
                            created.str(), lockedUntil.str(), mustChange != 0,
                            passwordSet.IsEmpty() ? created.str() : passwordSet.str()});
    }
    return accounts;
}

bool HasColumn(CKXDatabase& database, const char* table, const std::string& column) {
    bool found = false;
    database.ForEachRow(
        CString("PRAGMA table_info(") + table + ")", {},
        [&](const std::vector<std::string>& columns, const std::vector<KXStoredValue>& values) {
            for (size_t i = 0; i < columns.size(); ++i) {
                found = found ||
                        (columns[i] == "name" && std::holds_alternative<std::string>(values[i]) &&
                         std::get<std::string>(values[i]) == column);
            }
        });
    return found;
}

// User names in the history compare without case, as they do in Accounts.
void CreateHistory(CKXDatabase& database) {
    if (!database.IsTableExists(kHistory)) {
        database.ExecuteSqlCommand(
            "CREATE TABLE PasswordHistory(UserName TEXT NOT NULL COLLATE NOCASE, PasswordHash "
            "TEXT NOT NULL, Date_Time TEXT NOT NULL)");
    }
}

// Brings an accounts table of an older layout up to date: its columns added, an account
// locked for good then waiting from now on.
void UpgradeAccounts(CKXDatabase& database) {
    // The LockedUntil column stands for all three columns added below. A table that has it, or no
    // table at all, only gets the history table, so calling this again is harmless.
    if (!database.IsTableExists(kAccounts) || HasColumn(database, kAccounts, "LockedUntil")) {
        CreateHistory(database);
        return;
    }
    database.ExecuteSqlCommand(
        "ALTER TABLE Accounts ADD COLUMN LockedUntil TEXT NOT NULL DEFAULT ''");
    database.ExecuteSqlCommand(
        "ALTER TABLE Accounts ADD COLUMN MustChange INTEGER NOT NULL DEFAULT 0");
    database.ExecuteSqlCommand(
        "ALTER TABLE Accounts ADD COLUMN PasswordSet TEXT NOT NULL DEFAULT ''");
    // Accounts from the older layout take their creation time as password date, so their password
    // age counts from then.
    database.ExecuteSqlCommand("update Accounts set PasswordSet = Created");
    // Accounts already at or past kLockAfter failures get a lock ending one lockout period from
    // now. Otherwise their LockedUntil would stay empty, which Account::Locked treats as locked
    // with no end.
    database.ExecuteSqlCommand(
        "update Accounts set LockedUntil = ? where FailedAttempts >= ?",
        {CString(IsoMs(std::chrono::system_clock::now() +
                       std::chrono::seconds(RuleSetting(database, kLockoutSeconds)))),
         kLockAfter});
    CreateHistory(database);
    // Each row has new columns now: the trail states it as it is.
    for (const Account& account : ListAccounts(database)) {
        // Each entry is recorded as by the database operator, with no before state.
        RecordAudit(database, database.GetOperator(), "user.upgrade", account.user, std::nullopt,
                    AccountState(database, account));
    }
}

// Turns a missing account into a refusal. The lookup ignores case through the NOCASE column, so
// the returned user name may differ in case from user.
Account Require(CKXDatabase& database, const std::string& user) {
    std::optional<Account> account = FindAccount(database, user);
    if (!account) {
        throw Refused("there is no account " + user);
    }
    return *account;
}

// Writes the mutable fields of account. Given a hash, it also replaces the password and appends it
// to PasswordHistory dated passwordSet. The audit gets before as plain JSON and after with the
// row's SHA-256, read after the update so it matches the stored row. FullName and Role are never
// changed here.
void Update(CKXDatabase& database, const CKXDatabase::Operator& who, const Account& account,
            const std::string& action, const Account& before,
            const std::optional<std::string>& hash = std::nullopt) {
    CKXTransaction change(database);
    // Upgrading first makes sure the columns set below exist on an older layout.
    UpgradeAccounts(database);
    database.ExecuteSqlCommand(
        "update Accounts set Active = ?, FailedAttempts = ?, LockedUntil = ?, MustChange = ?, "
        "PasswordSet = ? where UserName = ?",
        {account.active ? 1L : 0L, account.failedAttempts, CString(account.lockedUntil),
         account.mustChange ? 1L : 0L, CString(account.passwordSet), CString(account.user)});
    if (hash) {
        database.ExecuteSqlCommand("update Accounts set PasswordHash = ? where UserName = ?",
                                   {CString(*hash), CString(account.user)});
        database.ExecuteSqlCommand(
            "insert into PasswordHistory(UserName, PasswordHash, Date_Time) values (?, ?, ?)",
            {CString(account.user), CString(*hash), CString(account.passwordSet)});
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
    // Locked is checked only after active, so an account that is both disabled and locked is
    // reported as disabled.
    if (account.Locked()) {
        throw Refused("the account " + account.user + " is locked until " + account.lockedUntil);
    }
    return account;
}

// The account of user, when it may validate or sign: usable, with a password of its own that
// is not too old.
Account OwnPasswordAccount(CKXDatabase& database, const std::string& user) {
    const Account account = UsableAccount(database, user);
    // An administrator-set password blocks validating and signing until the user sets their own
    // through SetPassword, which clears mustChange for own changes.
    if (account.mustChange) {
        throw Refused("the password of " + account.user +
                      " was set by an administrator: set your own first (kxv users passwd " +
                      account.user + ")");
    }
    // A max age of 0 turns this check off; SetRuleSetting allows 0 for this setting only. Ages
    // compare as ISO text: with 90 days the cutoff is now minus 2160 hours, and any passwordSet
    // sorting before it is too old.
    const long maxAge = RuleSetting(database, kMaxAgeDays);
    if (maxAge > 0 && account.passwordSet < IsoMs(std::chrono::system_clock::now() -
                                                  std::chrono::hours(24) * maxAge)) {
        throw Refused("the password of " + account.user + " is older than " +
                      std::to_string(maxAge) + " days: set a new one first (kxv users passwd " +
                      account.user + ")");
    }
    return account;
}

// Administrator rights come from the stored role, not from the Actor, and need a usable account.
Account Administrator(CKXDatabase& database, const Actor& actor) {
    const Account account = UsableAccount(database, actor.User());
    if (account.role != kAdministrator) {
        throw Refused(account.user + " is not an administrator");
    }
    return account;
}

// A missing table and a missing row both give nullopt. A row with an empty value gives an empty
// string, which RecoveryCodeHash reads as spent.
std::optional<std::string> ReadSetting(CKXDatabase& database, const std::string& name) {
    if (!database.IsTableExists(kSettings)) {
        return std::nullopt;
    }
    CString value;
    CKXTblDataSet rows(database);
    rows.BindStringData("Value", value);
    rows.Open("select Value from DatabaseSettings where Name = ?", {CString(name)});
    if (rows.IsEndOfFile()) {
        return std::nullopt;
    }
    return value.str();
}

// Writes a setting and records the change by who; the values recorded are oldShown and
// newShown (with the SHA-256 of the row written), never the stored value.
void WriteSetting(CKXDatabase& database, const CKXDatabase::Operator& who,
                  const std::string& action, const std::string& name, const std::string& value,
                  const std::optional<std::string>& oldShown, const std::string& newShown) {
    // Deleting before inserting replaces any earlier row of that name, so each name keeps at most
    // one row. Each caller holds a transaction around both steps.
    database.ExecuteSqlCommand("delete from DatabaseSettings where Name = ?", {CString(name)});
    database.ExecuteSqlCommand("insert into DatabaseSettings(Name, Value) values (?, ?)",
                               {CString(name), CString(value)});
    // The row state is taken after the insert, so the audit entry hashes the value as stored.
    RecordAudit(database, who, action, name, oldShown,
                audit::WithRecords(newShown, {audit::RecordState(database, kSettings, name)}));
}

// The hash of the recovery code while it is unspent.
std::optional<std::string> RecoveryCodeHash(CKXDatabase& database) {
    std::optional<std::string> hash = ReadSetting(database, kRecoveryCode);
    if (hash && hash->empty()) {
        return std::nullopt;  // spent
    }
    return hash;
}

// Wraps one setting as a JSON object, with an absent value becoming null: ("x", nullopt) gives
// {"x":null} and ("x", "8") gives {"x":"8"}.
std::string SettingJson(const std::string& name, const std::optional<std::string>& value) {
    return nlohmann::json{{name, value ? nlohmann::json(*value) : nlohmann::json()}}.dump();
}

// A code of 5 groups of 4 from an alphabet without look-alikes (no 0/O, 1/I/L).
std::string NewRecoveryCode() {
    static constexpr char kAlphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    // kSize is 31, since sizeof counts the terminating zero, hence the minus one.
    constexpr size_t kSize = sizeof kAlphabet - 1;
    std::string code;
    // The 24 characters are 20 code characters plus 4 dashes. A dash goes in whenever the length
    // is 4, 9, 14 or 19, giving XXXX-XXXX-XXXX-XXXX-XXXX.
    while (code.size() < 24) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) {
            throw std::runtime_error("no random recovery code can be made");
        }
        // 256 / 31 * 31 is 248, so bytes 248 to 255 are drawn again. The remaining 248 values map
        // 8 times onto each of the 31 characters.
        if (byte >= 256 / kSize * kSize) {
            continue;  // no letter more likely than another
        }
        if (code.size() % 5 == 4) {
            code += '-';
        }
        code += kAlphabet[byte % kSize];
    }
    return code;
}

// Only the code's hash is stored and the audit shows just "made", so the returned text is the only
// place the plain code exists. Any earlier code is overwritten.
std::string StoreRecoveryCode(CKXDatabase& database, const Actor& actor) {
    const std::string code = NewRecoveryCode();
    WriteSetting(database, actor.AsOperator(), "recovery.make", kRecoveryCode,
                 HashPassword(code.c_str()).str(), std::nullopt,
                 nlohmann::json{{"recovery_code", "made"}}.dump());
    return code;
}

// A refusal recorded in a transaction of its own, before it is thrown.
[[noreturn]] void RefuseRecorded(CKXDatabase& database, CKXTransaction& attempt,
                                 const std::string& action, const std::string& object,
                                 const nlohmann::json& what, const std::string& message) {
    // Committing keeps the audit entry even though the throw then leaves the caller, whose
    // transaction is not touched again.
    RecordAudit(database, database.GetOperator(), action, object, std::nullopt, what.dump());
    attempt.Commit();
    throw Refused(message);
}

}  // namespace

bool Account::Locked() const {
    if (lockedUntil.empty()) {
        return failedAttempts >= kLockAfter;  // locked in an older layout, not upgraded yet
    }
    // ISO texts sort as moments, so the account is locked while now sorts before lockedUntil. A
    // passed lock ends with no write, and failedAttempts stays counted until a sign-in resets it.
    return IsoMs(std::chrono::system_clock::now()) < lockedUntil;
}

// Either a matching user name or a matching full name is enough, after trimming blanks and
// ignoring case, so "ann" and " Ann " match.
bool SamePerson(const Account& a, const Account& b) {
    return Lower(Trimmed(a.user)) == Lower(Trimmed(b.user)) ||
           Lower(Trimmed(a.fullName)) == Lower(Trimmed(b.fullName));
}

// Decides who may perform each kind of action, returning the checked account or nullopt when none
// is needed. RecordChange needs an administrator only when someone signed in or CFR is on. Run
// needs an own, fresh password only under CFR. AccountChange always needs an administrator.
// Signature needs a usable reviewer with an own, fresh password.
std::optional<Account> RequireAuthority(CKXDatabase& database, const Actor& actor,
                                        Authority needed) {
    switch (needed) {
        case Authority::RecordChange:
            // A signed-in actor is checked even with CFR off, so a signed-in non-administrator is
            // refused where an anonymous caller would pass.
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
            return OwnPasswordAccount(database, actor.User());
        case Authority::AccountChange:
            if (!actor.SignedIn()) {
                throw Refused("this needs an administrator: give --as NAME");
            }
            return Administrator(database, actor);
        case Authority::Signature: {
            if (!actor.SignedIn()) {
                throw Refused("a signature needs the signer's account and password");
            }
            const Account signer = UsableAccount(database, actor.User());
            // The role is checked before the password rules, so a non-reviewer is told about the
            // role first. OwnPasswordAccount then reads the account again.
            if (signer.role != kReviewer) {
                throw Refused("only reviewers sign; " + signer.user + " is an " + signer.role);
            }
            return OwnPasswordAccount(database, actor.User());
        }
    }
    // Reached only for a value outside the listed cases.
    throw Refused("unknown authority");
}

// These are the same three roles as the CHECK constraint of the Accounts table.
bool IsRole(const std::string& role) {
    return role == kOperator || role == kReviewer || role == kAdministrator;
}

// Creates missing tables in the current layout. An existing Accounts table is upgraded here only
// when it holds accounts. DatabaseSettings exists after this call; WriteSetting and SetCfr write
// to it without checking.
void CreateTables(CKXDatabase& database) {
    if (!database.IsTableExists(kAccounts)) {
        database.ExecuteSqlCommand(
            "CREATE TABLE Accounts(UserName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, "
            "FullName TEXT NOT NULL, Role TEXT NOT NULL CHECK (Role IN ('operator', 'reviewer', "
            "'administrator')), PasswordHash TEXT NOT NULL, Active INTEGER NOT NULL, "
            "FailedAttempts INTEGER NOT NULL, Created TEXT NOT NULL, LockedUntil TEXT NOT NULL "
            "DEFAULT '', MustChange INTEGER NOT NULL DEFAULT 0, PasswordSet TEXT NOT NULL "
            "DEFAULT '')");
        CreateHistory(database);
    } else if (!ListAccounts(database).empty()) {
        // An older layout without accounts is brought up to date by its first account.
        UpgradeAccounts(database);
    }
    if (!database.IsTableExists(kSettings)) {
        database.ExecuteSqlCommand(
            "CREATE TABLE DatabaseSettings(Name TEXT NOT NULL PRIMARY KEY, Value TEXT NOT NULL)");
    }
}

// True for an older-layout table that holds accounts, the same case CreateTables upgrades.
bool NeedsUpgrade(CKXDatabase& database) {
    return database.IsTableExists(kAccounts) && !HasColumn(database, kAccounts, "LockedUntil") &&
           !ListAccounts(database).empty();
}

std::vector<Account> ListAccounts(CKXDatabase& database) {
    return Select(database, "", {});
}

// At most one row can match, since UserName is the primary key compared without case.
std::optional<Account> FindAccount(CKXDatabase& database, const std::string& user) {
    std::vector<Account> found = Select(database, " where UserName = ?", {CString(user)});
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

// Only administrators that Account::Usable accepts count. SetCfr needs one before turning CFR on.
bool HasAdministrator(CKXDatabase& database) {
    for (const Account& account : ListAccounts(database)) {
        if (account.role == kAdministrator && account.Usable()) {
            return true;
        }
    }
    return false;
}

// Refuses in three cases: a password shorter than the kMinLength setting (counted in bytes), one
// equal to the user name ignoring case, or one matching the current hash or any of the last
// kPasswordHistory history hashes. The bound CString is reused by both queries and copied into
// used per row.
void CheckNewPassword(CKXDatabase& database, const std::string& user, const std::string& password) {
    const long minLength = RuleSetting(database, kMinLength);
    if (static_cast<long>(password.size()) < minLength) {
        throw Refused("a password needs at least " + std::to_string(minLength) + " characters");
    }
    if (Lower(password) == Lower(user)) {
        throw Refused("a password must not be the user name");
    }
    std::vector<CString> used;
    CString hash;
    if (database.IsTableExists(kHistory)) {
        CKXTblDataSet history(database);
        history.BindStringData("PasswordHash", hash);
        history.Open(
            "select PasswordHash from PasswordHistory where UserName = ? order by rowid "
            "desc limit ?",
            {CString(user), kPasswordHistory});
        for (; !history.IsEndOfFile(); history.MoveNext()) {
            used.push_back(hash);
        }
    }
    if (database.IsTableExists(kAccounts)) {
        CKXTblDataSet current(database);
        current.BindStringData("PasswordHash", hash);
        current.Open("select PasswordHash from Accounts where UserName = ?", {CString(user)});
        if (!current.IsEndOfFile()) {
            used.push_back(hash);
        }
    }
    // Each stored hash is checked against the plain password, and the first match refuses.
    for (const CString& old : used) {
        if (PasswordHashMatches(old, password.c_str())) {
            throw Refused("a new password must differ from the last " +
                          std::to_string(kPasswordHistory) + " of the account");
        }
    }
}

// Checks fields and role, then works inside one transaction. It upgrades an older layout and lets
// anyone create the first account, which must be an administrator; later accounts need an
// administrator. It then refuses a taken user name or full name and checks the password.
void AddAccount(CKXDatabase& database, const Actor& actor, const Account& account,
                const std::string& password) {
    if (account.user.empty() || account.fullName.empty()) {
        throw Refused("an account needs a user name and a full name");
    }
    if (!IsRole(account.role)) {
        throw Refused("unknown role '" + account.role + "' (operator, reviewer or administrator)");
    }
    CKXTransaction change(database);
    UpgradeAccounts(database);
    const std::vector<Account> accounts = ListAccounts(database);
    const bool first = accounts.empty();
    if (!first) {
        RequireAuthority(database, actor, Authority::AccountChange);
    }
    // FindAccount also finds disabled accounts, so their names stay taken.
    if (FindAccount(database, account.user)) {
        throw Refused("the user name " + account.user +
                      " is taken: user names are never reused, even of disabled accounts");
    }
    for (const Account& other : accounts) {
        // Full names are compared after trimming and ignoring case.
        if (Lower(Trimmed(other.fullName)) == Lower(Trimmed(account.fullName))) {
            throw Refused("the account " + other.user + " has the full name " + other.fullName +
                          " already: one person has one account");
        }
    }
    if (first && account.role != kAdministrator) {
        throw Refused("the first account must be an administrator");
    }
    CheckNewPassword(database, account.user, password);
    Account added = account;
    added.active = true;
    added.failedAttempts = 0;
    added.created = audit::NowIso();
    added.lockedUntil.clear();
    // mustChange is false only for the first account, whose creator set its own password. Later
    // users must replace the administrator's choice.
    added.mustChange = !first;
    added.passwordSet = IsoMs(std::chrono::system_clock::now());
    const CString hash = HashPassword(password.c_str());
    // Active, FailedAttempts and LockedUntil are fixed in the SQL to the same values set on added
    // above.
    database.ExecuteSqlCommand(
        "insert into Accounts(UserName, FullName, Role, PasswordHash, Active, FailedAttempts, "
        "Created, LockedUntil, MustChange, PasswordSet) values (?, ?, ?, ?, 1, 0, ?, '', ?, ?)",
        {CString(added.user), CString(added.fullName), CString(added.role), hash,
         CString(added.created), added.mustChange ? 1L : 0L, CString(added.passwordSet)});
    // The first password enters the history so CheckNewPassword can refuse it later.
    database.ExecuteSqlCommand(
        "insert into PasswordHistory(UserName, PasswordHash, Date_Time) values (?, ?, ?)",
        {CString(added.user), hash, CString(added.passwordSet)});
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
    // The last-administrator rule applies only when the account being disabled is itself a usable
    // administrator, and the count excludes it by user name. With two usable administrators,
    // disabling one leaves others at 1 and passes. Disabling the remaining one then gives 0 and is
    // refused.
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

bool SetPassword(CKXDatabase& database, const Actor& actor, const std::string& user,
                 const std::string& password) {
    CKXTransaction change(database);
    // A change counts as own when the signed-in user matches ignoring case. It needs only a usable
    // account, so a user with mustChange set or an expired password can still change it; anyone
    // else's password needs an administrator.
    const bool own = actor.SignedIn() && Lower(actor.User()) == Lower(user);
    if (own) {
        UsableAccount(database, actor.User());
    } else {
        RequireAuthority(database, actor, Authority::AccountChange);
    }
    const Account before = Require(database, user);
    CheckNewPassword(database, before.user, password);
    Account after = before;
    after.failedAttempts = 0;
    after.lockedUntil.clear();
    after.mustChange = !own;
    after.passwordSet = IsoMs(std::chrono::system_clock::now());
    Update(database, actor.AsOperator(), after, "user.passwd", before,
           HashPassword(password.c_str()).str());
    change.Commit();
    // Returns true when an administrator set the password, telling the caller the user must set
    // their own.
    return after.mustChange;
}

void EnableAccount(CKXDatabase& database, const Actor& actor, const std::string& user) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const Account before = Require(database, user);
    // Refuses an account Account::Usable already accepts. Otherwise it enables the account and
    // clears both the failure count and any lock.
    if (before.Usable()) {
        throw Refused("the account " + before.user + " is enabled and not locked");
    }
    Account after = before;
    after.active = true;
    after.failedAttempts = 0;
    after.lockedUntil.clear();
    Update(database, actor.AsOperator(), after, "user.enable", before);
    change.Commit();
}

void UnlockAccount(CKXDatabase& database, const Actor& actor, const std::string& user) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const Account before = Require(database, user);
    // Also works on a disabled account, which stays disabled.
    if (!before.Locked()) {
        throw Refused("the account " + before.user + " is not locked");
    }
    Account after = before;
    after.failedAttempts = 0;
    after.lockedUntil.clear();
    Update(database, actor.AsOperator(), after, "user.unlock", before);
    change.Commit();
}

// Every exit commits an audit entry before refusing. Checks run in this order: unknown name, lock,
// disabled, wrong password. A locked account is refused before its password is checked.
Actor SignIn(CKXDatabase& database, const std::string& user, const std::string& password,
             const std::optional<std::string>& reason) {
    CKXTransaction attempt(database);
    const CKXDatabase::Operator who = database.GetOperator();
    const std::optional<Account> found = FindAccount(database, user);
    if (!found) {
        // As long as a wrong password takes: the time tells no more than the message.
        static_cast<void>(HashPassword(password.c_str()));
        RefuseRecorded(database, attempt, "user.signin.failed", user,
                       {{"user", user}, {"account", false}}, kWrongNameOrPassword);
    }
    Account account = *found;
    if (account.Locked()) {
        RefuseRecorded(database, attempt, "user.signin.refused", account.user,
                       {{"user", account.user}, {"locked_until", account.lockedUntil}},
                       "the account " + account.user + " is locked until " + account.lockedUntil);
    }
    // The hash is read here because Select does not carry it.
    CString hash;
    CKXTblDataSet rows(database);
    rows.BindStringData("PasswordHash", hash);
    rows.Open("select PasswordHash from Accounts where UserName = ?", {CString(account.user)});
    const bool right = !rows.IsEndOfFile() && PasswordHashMatches(hash, password.c_str());
    if (!account.active) {
        // A disabled account is named only to who knows its password.
        if (!right) {
            RefuseRecorded(database, attempt, "user.signin.failed", account.user,
                           {{"user", account.user}, {"active", false}}, kWrongNameOrPassword);
        }
        RefuseRecorded(database, attempt, "user.signin.refused", account.user,
                       {{"user", account.user}, {"active", false}},
                       "the account " + account.user + " is disabled");
    }
    if (!right) {
        Account after = account;
        ++after.failedAttempts;
        // Take a lockout setting of L seconds. The failure reaching kLockAfter locks for L, the
        // next one after that lock ends locks for 2L, then 4L. The wait is capped at 2^20 times L.
        const bool locks = after.failedAttempts >= kLockAfter;
        if (locks) {
            // The wait doubles with every wrong password after the first lock.
            const long doublings = std::min(after.failedAttempts - kLockAfter, 20L);
            const long wait = RuleSetting(database, kLockoutSeconds) * (1L << doublings);
            after.lockedUntil =
                IsoMs(std::chrono::system_clock::now() + std::chrono::seconds(wait));
        }
        // The new failure count is committed before the refusal is thrown, so it survives the
        // throw.
        Update(database, who, after, locks ? "user.lock" : "user.signin.failed", account);
        attempt.Commit();
        if (locks) {
            throw Refused(std::string(kWrongNameOrPassword) + "; the account is locked until " +
                          after.lockedUntil);
        }
        throw Refused(kWrongNameOrPassword);
    }
    // A successful sign-in clears leftover failures and an expired lock, and records the reset.
    if (account.failedAttempts != 0 || !account.lockedUntil.empty()) {
        Account after = account;
        after.failedAttempts = 0;
        after.lockedUntil.clear();
        Update(database, who, after, "user.signin.reset", account);
        account = after;
    }
    attempt.Commit();
    // The Actor carries the stored role and counts as signed in. Later authority checks look its
    // account up again by user name.
    Actor actor(account.user, reason);
    actor.m_role = account.role;
    actor.m_signedIn = true;
    return actor;
}

// Only the exact stored text "on" counts; a missing row or any other value means off.
bool IsCfrOn(CKXDatabase& database) {
    return ReadSetting(database, "cfr") == std::optional<std::string>("on");
}

// Needs an administrator, and turning CFR on also needs a usable administrator account. The flag
// is written directly, with on/off shown before and after. A new recovery code is returned only
// when turning on with no unspent code; otherwise the result is nullopt.
std::optional<std::string> SetCfr(CKXDatabase& database, const Actor& actor, bool on) {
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
    std::optional<std::string> code;
    if (on && !RecoveryCodeHash(database)) {
        code = StoreRecoveryCode(database, actor);
    }
    change.Commit();
    return code;
}

bool IsRuleSetting(const std::string& name) {
    return name == kMinLength || name == kMaxAgeDays || name == kLockoutSeconds;
}

// Falls back to the built-in default when the row is missing or not a number. Any name other than
// kMinLength and kMaxAgeDays gets the lockout default.
long RuleSetting(CKXDatabase& database, const std::string& name) {
    const long fallback = name == kMinLength    ? kDefaultMinLength
                          : name == kMaxAgeDays ? kDefaultMaxAgeDays
                                                : kDefaultLockoutSeconds;
    const std::optional<std::string> value = ReadSetting(database, name);
    if (!value) {
        return fallback;
    }
    try {
        // stol also accepts the leading digits of mixed text, so "8x" reads as 8.
        return std::stol(*value);
    } catch (const std::exception&) {
        return fallback;  // never stored so: SetRuleSetting refuses it
    }
}

void SetRuleSetting(CKXDatabase& database, const Actor& actor, const std::string& name,
                    const std::string& value) {
    if (!IsRuleSetting(name)) {
        throw Refused("unknown setting " + name);
    }
    // Only the max age may be 0, which turns the age check off in OwnPasswordAccount.
    const long least = name == kMaxAgeDays ? 0 : 1;
    long number = -1;
    // At most 9 digits keeps the value below 10^9, which fits a long. "07" gives 7, while "", "-5"
    // or "1e3" leave -1 and are refused.
    if (!value.empty() && value.size() <= 9 &&
        std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        number = std::stol(value);
    }
    if (number < least) {
        throw Refused(name + " must be a whole number of at least " + std::to_string(least));
    }
    // Validation comes before the transaction and the authority check, so a malformed value is
    // refused without reading the database.
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const std::optional<std::string> before = ReadSetting(database, name);
    WriteSetting(database, actor.AsOperator(), "database.setting", name, std::to_string(number),
                 SettingJson(name, before), SettingJson(name, std::to_string(number)));
    change.Commit();
}

std::string MakeRecoveryCode(CKXDatabase& database, const Actor& actor) {
    CKXTransaction change(database);
    RequireAuthority(database, actor, Authority::AccountChange);
    const std::string code = StoreRecoveryCode(database, actor);
    change.Commit();
    return code;
}

// Frees a locked administrator with the single recovery code and spends the code; refusals are
// recorded. Spaces are removed and letters upper-cased, but dashes are kept, so the code matches
// only with its dashes as shown.
void UnlockWithRecoveryCode(CKXDatabase& database, const std::string& user,
                            const std::string& code) {
    CKXTransaction attempt(database);
    // Typed as shown, or in small letters, with or without spaces.
    std::string typed;
    for (const char c : code) {
        if (c != ' ') {
            typed += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const std::optional<std::string> stored = RecoveryCodeHash(database);
    const std::optional<Account> account = FindAccount(database, user);
    if (!stored || !PasswordHashMatches(stored->c_str(), typed.c_str())) {
        RefuseRecorded(database, attempt, "recovery.refused", user, {{"user", user}},
                       "the recovery code is wrong or spent");
    }
    // The code is checked before the account, and neither refusal spends it.
    if (!account || account->role != kAdministrator || !account->Locked()) {
        RefuseRecorded(database, attempt, "recovery.refused", user, {{"user", user}},
                       "the recovery code frees a locked administrator only; it was not spent");
    }
    Account after = *account;
    after.failedAttempts = 0;
    after.lockedUntil.clear();
    // An empty value marks the code spent for RecoveryCodeHash. Both changes are recorded as by
    // the database operator, since no actor signs in here.
    WriteSetting(database, database.GetOperator(), "recovery.used", kRecoveryCode, "", std::nullopt,
                 nlohmann::json{{"recovery_code", "spent"}, {"user", account->user}}.dump());
    Update(database, database.GetOperator(), after, "user.unlock", *account);
    attempt.Commit();
}

}  // namespace kxv::accounts
