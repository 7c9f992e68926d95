// Checking the caller and signing accounts in.
#include "commands/Session.h"

#include "commands/Names.h"
#include "commands/UsageError.h"

namespace kxv::commands {

// Calling an empty std::function throws std::bad_function_call, so this check is what lets a
// session without a sink drop its notes quietly.
void Note(const Session& session, const std::string& note) {
    if (session.note) {
        session.note(note);
    }
}

kxv::accounts::Actor NamedActor(const Caller& caller) {
    // An empty user skips the name check and stays empty in the Actor, which then stands for the
    // system user.
    if (!caller.user.empty()) {
        CheckName("user name", caller.user);
    }
    if (caller.reason) {
        // A reason that is given but empty is refused rather than recorded, so an audit entry
        // never carries a blank reason; leaving the option out gives std::nullopt instead.
        if (caller.reason->empty()) {
            throw UsageError("the reason is empty; leave --reason out when there is none");
        }
        CheckName("reason", *caller.reason);
    }
    // Nothing is signed in here: the Actor only carries the name and reason for the audit trail.
    return kxv::accounts::Actor(caller.user, caller.reason);
}

kxv::accounts::Actor SignInAccount(CKXDatabase& database, const Session& session,
                                   const std::string& user,
                                   const std::optional<std::string>& reason) {
    CheckName("user name", user);
    // Without a password source the command refuses before the database is asked anything about
    // the account.
    if (!session.password) {
        throw UsageError("no password can be asked here for " + user);
    }
    const std::string password = session.password("Password of " + user + ": ");
    try {
        return kxv::accounts::SignIn(database, user, password, reason);
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

kxv::accounts::Actor SignInCaller(CKXDatabase& database, const Session& session) {
    const kxv::accounts::Actor named = NamedActor(session.caller);
    // The named caller becomes the database's operator before any sign-in, so whatever the sign-in
    // writes is already attributed to that name.
    database.SetOperator(named.AsOperator());
    if (session.caller.as.empty()) {
        return named;
    }
    // The caller's reason goes with the --as account, so the signed-in actor's entries keep it.
    return SignInAccount(database, session, session.caller.as, session.caller.reason);
}

kxv::accounts::Actor SignInAdministrator(CKXDatabase& database, const Session& session) {
    // With no --as this default Actor, never signed in, is what the authority check judges.
    kxv::accounts::Actor actor;
    if (!session.caller.as.empty()) {
        // No reason is passed here, unlike SignInCaller, so an administrator's actor carries none.
        actor = SignInAccount(database, session, session.caller.as);
    }
    try {
        kxv::accounts::RequireAuthority(database, actor, kxv::accounts::Authority::AccountChange);
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
    return actor;
}

kxv::accounts::Actor SignInOperator(CKXVDataManager& manager, const Session& session) {
    const Caller& options = session.caller;
    const kxv::accounts::Actor named = NamedActor(options);
    // The manager takes the named actor at once, so changes made before the CFR check, or outside
    // CFR mode, are attributed to it.
    manager.SetActor(named);
    CKXDatabase& database = manager.GetDatabase();
    if (!kxv::accounts::IsCfrOn(database)) {
        return named;
    }
    // In CFR mode the caller must be a real account: user, not as, is signed in with its password.
    if (options.user.empty()) {
        throw UsageError("the database is in CFR mode: give --user with your account name");
    }
    const kxv::accounts::Actor account =
        SignInAccount(database, session, options.user, options.reason);
    // The signed-in account replaces the named actor, so the manager's later changes are that
    // account's.
    manager.SetActor(account);
    return account;
}

}  // namespace kxv::commands
