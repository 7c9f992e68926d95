// kxv server init: creates or upgrades the lab server's schema and its two roles.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Command.h"
#include "app/ServerCommands.h"
#include "commands/Names.h"
#include "server/LabServer.h"

namespace kxv::app {

namespace {

// The options of server init; roles carries the two role names passed to LabServer::Init and
// echoed in the output.
struct ServerOptions {
    std::string server;
    server::LabServer::Roles roles;
    bool json = false;
};

int RunInit(const ServerOptions& options) {
    return WithServerErrors([&] {
        server::LabServer lab(server::ServerConnectionString(options.server));
        // Init returns the schema version found before it ran; the messages below treat 0 as no
        // schema and kLabSchemaVersion as nothing to do.
        const int before = lab.Init(options.roles);
        // JSON output replaces the text lines entirely, reporting both versions and both role
        // names.
        if (options.json) {
            std::cout << JsonText({{"version_before", before},
                                   {"version", server::kLabSchemaVersion},
                                   {"sync_role", options.roles.sync},
                                   {"review_role", options.roles.review}})
                      << "\n";
            return kExitSuccess;
        }
        // Three cases: before equal to kLabSchemaVersion means it was current; 0 means it was just
        // created; any other value means it was upgraded from that version.
        if (before == server::kLabSchemaVersion) {
            std::cout << "The lab schema is at version " << before << " already.\n";
        } else if (before == 0) {
            std::cout << "Lab schema created at version " << server::kLabSchemaVersion << ".\n";
        } else {
            std::cout << "Lab schema upgraded from version " << before << " to "
                      << server::kLabSchemaVersion << ".\n";
        }
        std::cout << "Roles: " << options.roles.sync << " (instruments sync: read and insert, "
                  << "never update or delete), " << options.roles.review
                  << " (reviewers: read only).\n";
        return kExitSuccess;
    });
}

}  // namespace

Command ServerCommand() {
    return {
        "server",
        "Set up the lab server that instruments sync their records into",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<ServerOptions>();
            // init is the only subcommand, so exactly one required subcommand means "kxv server"
            // alone is a parse error.
            sub.require_subcommand(1);
            CLI::App* init = sub.add_subcommand(
                "init",
                "Create or upgrade the lab schema and its roles (running it again is a no-op)");
            init->add_option("--server", options->server,
                             "libpq connection string or URI, without a password (default: "
                             "KXV_SERVER)");
            init->add_option("--sync-role", options->roles.sync,
                             "Role the instruments sync as (default kxv_sync)");
            init->add_option("--review-role", options->roles.review,
                             "Read-only role for reviewers (default kxv_review)");
            init->add_flag("--json", options->json, "Print JSON");
            // The runner captures the shared options that CLI11 filled in while parsing init's
            // options.
            return [options] { return RunInit(*options); };
        },
    };
}

}  // namespace kxv::app
