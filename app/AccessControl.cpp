// Asking who makes a change: names, passwords and signing in.
#include "app/AccessControl.h"

#include <memory>

#include "app/Command.h"
#include "app/PasswordInput.h"
#include "app/ValidationDatabase.h"
#include "commands/Names.h"

namespace kxv::app {

void CheckAsNames(const CLI::App& root) {
    const CLI::App* last = &root;
    while (!last->get_subcommands().empty()) {
        last = last->get_subcommands().front();
    }
    const CLI::Option* as = last->get_option_no_throw("--as");
    if (as != nullptr && as->count() > 0) {
        CheckName("user name", as->as<std::string>());
    }
}

std::optional<std::string> ReadActorPassword(const ActorOptions& options) {
    if (options.as.empty()) {
        return std::nullopt;
    }
    CheckName("user name", options.as);
    return ReadAccountPassword("Password of " + options.as + ": ");
}

kxv::accounts::Actor SignInActor(CKXDatabase& database, const ActorOptions& options,
                                 const std::optional<std::string>& password) {
    const kxv::accounts::Actor named = NamedActor(options);
    database.SetOperator(named.AsOperator());
    if (!password) {
        return named;
    }
    try {
        return kxv::accounts::SignIn(database, options.as, *password, options.reason);
    } catch (const kxv::accounts::Refused& refused) {
        throw UsageError(refused.what());
    }
}

kxv::accounts::Actor SignInActor(CKXDatabase& database, const ActorOptions& options) {
    return SignInActor(database, options, ReadActorPassword(options));
}

kxv::accounts::Actor SignInOperator(CKXVDataManager& manager, const ActorOptions& options) {
    const kxv::accounts::Actor named = NamedActor(options);
    manager.SetActor(named);
    CKXDatabase& database = manager.GetDatabase();
    if (!kxv::accounts::IsCfrOn(database)) {
        return named;
    }
    if (options.user.empty()) {
        throw UsageError("the database is in CFR mode: give --user with your account name");
    }
    const kxv::accounts::Actor account =
        SignInAccount(database, options.user, "Password of " + options.user + ": ", options.reason);
    manager.SetActor(account);
    return account;
}

}  // namespace kxv::app
