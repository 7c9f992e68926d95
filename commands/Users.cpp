// The rules of the account changes: who may make them, and what each checks first.
#include "commands/Users.h"

#include <filesystem>
#include <memory>

#include "commands/Names.h"
#include "commands/UsageError.h"
#include "commands/ValidationDatabase.h"

namespace kxv::commands {

namespace {

using kxv::accounts::Account;
using kxv::accounts::Actor;

// Runs change, refusals of the rules as bad input.
template <typename Change>
void Apply(Change change) {
    try {
        // Only Refused is turned into UsageError; any other exception from the change passes
        // through unchanged.
        change();
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

// The new password the request asks for user.
std::string NewPassword(const NewPasswordSource& source, const std::string& user) {
    // Without a source the request is refused here, so the callers ask for the password only after
    // their other checks have passed.
    if (!source) {
        throw UsageError("no new password can be asked here for " + user);
    }
    return source();
}

// The session's database opened for an account change; the administrator signs in later, when
// the change is known to need one.
std::unique_ptr<CKXVDataManager> OpenForAccounts(const Session& session) {
    // The session is copied with --as cleared, so opening the database signs no one in; Authorize
    // does that later, once it is known whether an administrator is needed.
    Session opening = session;
    opening.caller.as.clear();
    return OpenValidationDatabase(opening);
}

// The administrator who makes an account change, signed in; none before the first account.
// The change checks again, inside its transaction, whether it still needs one.
Actor Authorize(CKXDatabase& database, const Session& session) {
    // An empty account table is the bootstrap case. --as is refused because no account exists to
    // sign in, and the default Actor makes the first change.
    if (kxv::accounts::ListAccounts(database).empty()) {
        if (!session.caller.as.empty()) {
            throw UsageError("there is no account yet: the first one is added without --as");
        }
        return Actor();
    }
    return SignInAdministrator(database, session);
}

// The session's existing database, opened for an account change, with accounts in it.
std::unique_ptr<CKXVDataManager> OpenWithAccounts(const Session& session) {
    std::error_code error;
    // symlink_status with an error code does not throw, so a missing path or a failed lookup both
    // count as no database, and none is created.
    if (!std::filesystem::exists(std::filesystem::symlink_status(session.database, error))) {
        throw UsageError("no validation database at " + session.database);
    }
    std::unique_ptr<CKXVDataManager> manager = OpenForAccounts(session);
    // With no accounts there is no one to authorize the change, so the command points to kxv users
    // add.
    if (kxv::accounts::ListAccounts(manager->GetDatabase()).empty()) {
        throw UsageError("there are no accounts yet (kxv users add)");
    }
    return manager;
}

// An account change by an administrator on an existing database.
template <typename Work>
void ChangeAccount(const Session& session, const std::string& name, Work change) {
    // The order is: name check, open, administrator sign-in, then the target account's existence,
    // so an unknown target is reported only to an authorized caller.
    CheckName("user name", name);
    const std::unique_ptr<CKXVDataManager> manager = OpenWithAccounts(session);
    CKXDatabase& database = manager->GetDatabase();
    const Actor admin = Authorize(database, session);
    if (!kxv::accounts::FindAccount(database, name)) {
        throw UsageError("there is no account " + Printable(name));
    }
    // The change runs under Apply, so refusals of the rules inside it become UsageError.
    Apply([&] { change(database, admin); });
}

}  // namespace

void AddUser(const Session& session, const AddUserRequest& request) {
    CheckName("user name", request.name);
    CheckName("full name", request.fullName);
    // Both names must be non-empty; CheckName alone only vets their text.
    if (request.name.empty() || request.fullName.empty()) {
        throw UsageError("an account needs a user name and --full-name");
    }
    if (!kxv::accounts::IsRole(request.role)) {
        throw UsageError("--role must be operator, reviewer or administrator");
    }
    const std::unique_ptr<CKXVDataManager> manager = OpenForAccounts(session);
    CKXDatabase& database = manager->GetDatabase();
    // The first account must be an administrator, otherwise no one could ever authorize later
    // changes.
    if (kxv::accounts::ListAccounts(database).empty() &&
        request.role != kxv::accounts::kAdministrator) {
        throw UsageError("the first account must be an administrator");
    }
    const Actor admin = Authorize(database, session);
    // Any existing account with the name blocks it, disabled ones included.
    if (kxv::accounts::FindAccount(database, request.name)) {
        throw UsageError("the user name " + Printable(request.name) +
                         " is taken: user names are never reused, even of disabled accounts");
    }
    // The new password is asked last, after every check that could refuse the request.
    const std::string password = NewPassword(request.newPassword, request.name);
    Apply([&] {
        Account account;
        account.user = request.name;
        account.fullName = request.fullName;
        account.role = request.role;
        kxv::accounts::AddAccount(database, admin, account, password);
    });
}

std::vector<Account> ListUsers(const Session& session) {
    // Listing opens the database read-only and signs no one in.
    const std::unique_ptr<CKXVDataManager> manager = ReadValidationDatabase(session);
    return kxv::accounts::ListAccounts(manager->GetDatabase());
}

void DisableUser(const Session& session, const UserRequest& request) {
    ChangeAccount(session, request.name, [&](CKXDatabase& database, const Actor& admin) {
        kxv::accounts::DisableAccount(database, admin, request.name);
    });
}

void EnableUser(const Session& session, const UserRequest& request) {
    ChangeAccount(session, request.name, [&](CKXDatabase& database, const Actor& admin) {
        kxv::accounts::EnableAccount(database, admin, request.name);
    });
}

void UnlockUser(const Session& session, const UserRequest& request) {
    ChangeAccount(session, request.name, [&](CKXDatabase& database, const Actor& admin) {
        kxv::accounts::UnlockAccount(database, admin, request.name);
    });
}

bool SetUserPassword(const Session& session, const UserPasswordRequest& request) {
    bool temporary = false;
    // With --as an administrator sets someone else's password, and the new password is asked only
    // after authorization and the target lookup.
    if (!session.caller.as.empty()) {
        ChangeAccount(session, request.name, [&](CKXDatabase& database, const Actor& admin) {
            const std::string password = NewPassword(request.newPassword, request.name);
            temporary = kxv::accounts::SetPassword(database, admin, request.name, password);
        });
        return temporary;
    }
    CheckName("user name", request.name);
    const std::unique_ptr<CKXVDataManager> manager = OpenWithAccounts(session);
    CKXDatabase& database = manager->GetDatabase();
    // Without --as the account changes its own password, signing in first with its current one.
    const Actor self = SignInAccount(database, session, request.name);
    const std::string password = NewPassword(request.newPassword, request.name);
    Apply([&] { temporary = kxv::accounts::SetPassword(database, self, request.name, password); });
    // SetPassword's result is passed back as is: whether the new password is temporary.
    return temporary;
}

void UnlockWithRecoveryCode(const Session& session, const RecoveryUnlockRequest& request) {
    CheckName("user name", request.name);
    const std::unique_ptr<CKXVDataManager> manager = OpenWithAccounts(session);
    // The code is asked only after the database is known to hold accounts. No one signs in; the
    // code itself stands in for that.
    if (!request.code) {
        throw UsageError("no recovery code can be asked here");
    }
    const std::string code = request.code();
    Apply(
        [&] { kxv::accounts::UnlockWithRecoveryCode(manager->GetDatabase(), request.name, code); });
}

std::string NewRecoveryCode(const Session& session) {
    const std::unique_ptr<CKXVDataManager> manager = OpenWithAccounts(session);
    CKXDatabase& database = manager->GetDatabase();
    // An administrator must always sign in here: unlike Authorize there is no bootstrap case, and
    // OpenWithAccounts already requires accounts.
    const Actor admin = SignInAdministrator(database, session);
    std::string code;
    Apply([&] { code = kxv::accounts::MakeRecoveryCode(database, admin); });
    return code;
}

}  // namespace kxv::commands
