// Asking who makes a change: names, passwords and signing in.
#include "app/AccessControl.h"

#include <iostream>
#include <memory>

#include "app/Command.h"
#include "app/PasswordInput.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"

namespace kxv::app {

// The walk follows the first chosen subcommand at each level down to the deepest one, and --as is
// looked up only there; when it was given, its value is checked by CheckName under the label "user
// name".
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

// The database path comes from ValidationDatabasePath on the option text, and the caller is copied
// from the options. Password prompts are routed to ReadAccountPassword, and each note is printed
// on stderr after the prefix "kxv: note: ".
kxv::commands::Session MakeSession(const std::string& dbOption, const ActorOptions& actor) {
    kxv::commands::Session session;
    session.database = kxv::commands::ValidationDatabasePath(dbOption);
    session.caller = actor;
    session.password = ReadAccountPassword;
    session.note = [](const std::string& note) { std::cerr << "kxv: note: " << note << "\n"; };
    return session;
}

}  // namespace kxv::app
