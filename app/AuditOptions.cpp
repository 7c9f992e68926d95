// The operator options of the changing commands.
#include "app/AuditOptions.h"

#include "app/Command.h"

namespace kxv::app {

// --reason is added to every command. --user is added only when withUser is true, so a command
// with a --user of its own gets no second one. --as is added only when withAs is true. Each option
// writes straight into options, so that object must outlive parsing.
void AddAuditOptions(CLI::App& command, ActorOptions& options, bool withUser, bool withAs) {
    if (withUser) {
        command.add_option("--user", options.user,
                           "Who makes the change, for the audit trail (default: the system user)");
    }
    command.add_option("--reason", options.reason,
                       "Why the change is made, kept with its audit trail entry");
    if (withAs) {
        command.add_option("--as", options.as,
                           "Administrator making the change (CFR mode; asks the password)");
    }
}

}  // namespace kxv::app
