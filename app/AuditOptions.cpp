// The operator options of the changing commands.
#include "app/AuditOptions.h"

#include <optional>

#include "app/Command.h"
#include "app/Names.h"
#include "stores/AuditTrail.h"

namespace kxv::app {

namespace {

struct Given {
    std::string user;
    std::optional<std::string> reason;
};

Given& Options() {
    static Given given;
    return given;
}

}  // namespace

void AddAuditOptions(CLI::App& command, bool withUser) {
    if (withUser) {
        command.add_option("--user", Options().user,
                           "Who makes the change, for the audit trail (default: the system user)");
    }
    command.add_option("--reason", Options().reason,
                       "Why the change is made, kept with its audit trail entry");
}

void ApplyAuditOptions() {
    ApplyAuditOptions(Options().user);
}

void ApplyAuditOptions(const std::string& user) {
    const Given& given = Options();
    if (!user.empty()) {
        CheckName("user name", user);
    }
    if (given.reason) {
        if (given.reason->empty()) {
            throw UsageError("the reason is empty; leave --reason out when there is none");
        }
        CheckName("reason", *given.reason);
    }
    kxv::audit::SetOperator({user, given.reason});
}

}  // namespace kxv::app
