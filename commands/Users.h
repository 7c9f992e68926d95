// The accounts of the validation database. The first account must be an administrator, added
// by anyone; once one exists, every change needs an administrator signed in: the account the
// session's caller names in `as`, asked for its password through the session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/Session.h"
#include "stores/Accounts.h"

namespace kxv::commands {

// A new password of an account, asked when the change is about to be made (after the
// administrator's password and every check of the request).
using NewPasswordSource = std::function<std::string()>;

struct AddUserRequest {
    std::string name;
    std::string fullName;
    std::string role;  // operator, reviewer or administrator
    NewPasswordSource newPassword;
};
// Adds an account, making the database when there is none. UsageError: a bad or empty name or
// full name or an unknown role (before the database is opened), a first account that is not an
// administrator, `as` given for the first account, a refused administrator, a name taken (user
// names are never reused), or a refusal of the change.
void AddUser(const Session& session, const AddUserRequest& request);

// Every account, read without writing.
std::vector<kxv::accounts::Account> ListUsers(const Session& session);

struct UserRequest {
    std::string name;
};
// Disables or enables an account of an existing database. UsageError: a bad name, no
// database, no account yet, a refused administrator, an unknown account, or a refusal of the
// change (the last usable administrator, an account disabled already).
void DisableUser(const Session& session, const UserRequest& request);
void EnableUser(const Session& session, const UserRequest& request);

// Ends the wait of a locked account early, with the same refusals (and one that is not locked).
void UnlockUser(const Session& session, const UserRequest& request);

struct UserPasswordRequest {
    std::string name;
    NewPasswordSource newPassword;
};
// Sets a new password of an account. Without `as`, the account's own change: name signs in
// with its current password first (a refusal is a UsageError, alike for an unknown name and a
// wrong password). With `as`, an administrator's reset (temporary unless `as` is name), with
// the refusals of DisableUser. A password the rules refuse is a UsageError.
// Returns whether the password set is temporary (another account's reset).
bool SetUserPassword(const Session& session, const UserPasswordRequest& request);

struct RecoveryUnlockRequest {
    std::string name;
    // The recovery code, asked after the database was opened.
    std::function<std::string()> code;
};
// Frees the locked administrator name with the database's recovery code, which is spent by
// it. A wrong or spent code, or an account that is no locked administrator, is a UsageError
// (recorded all the same).
void UnlockWithRecoveryCode(const Session& session, const RecoveryUnlockRequest& request);

// A new recovery code, made by the administrator `as` names, replacing any other: the code, to
// be shown once.
std::string NewRecoveryCode(const Session& session);

}  // namespace kxv::commands
