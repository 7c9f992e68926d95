// kxv sync: pushes this instrument's validation records to the lab server. The validation
// database is only read; whatever the server, the instrument keeps working without it.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/AccessControl.h"
#include "app/Command.h"
#include "app/ServerCommands.h"
#include "commands/Names.h"
#include "commands/ValidationDatabase.h"
#include "server/LabSync.h"

namespace kxv::app {

namespace {

struct SyncCommandOptions {
    std::string server;
    std::string db;
    std::string serial;
    // The default of 500 matches the help text, and the parser only accepts values from 1 to
    // 100000.
    size_t batch = 500;
    bool json = false;
};

// Picks the singular noun only for exactly one; for example Counted(1, "run", "runs") gives "1
// run" and Counted(0, ...) gives "0 runs".
std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

int RunSync(const SyncCommandOptions& options) {
    // Everything that talks to the server runs inside WithServerErrors, and its return value
    // becomes the exit code.
    return WithServerErrors([&] {
        // The connection string is resolved and the serial number is checked before the database
        // is read or the server is reached.
        const std::string connection = server::ServerConnectionString(options.server);
        CheckName("serial number", options.serial);
        server::SyncOptions sync;
        // The path is resolved once, so the check below and the sync itself read the same file.
        sync.databasePath = ValidationDatabasePath(options.db);
        sync.serialNumber = options.serial;
        sync.batchRuns = options.batch;
        // The file is checked as every reading command checks it, before the server is asked.
        ReadValidationDatabase(MakeSession(sync.databasePath));
        // The progress line rewrites itself with "\r", which only makes sense on a terminal, so
        // redirected stderr gets no progress output.
        if (isatty(STDERR_FILENO)) {
            sync.progress = [](size_t done, size_t total) {
                std::cerr << "\rsynced " << done << " of " << total << " runs" << std::flush;
                // A newline after the last count ends the rewritten line, so later output starts
                // on a fresh line.
                if (done == total) {
                    std::cerr << "\n";
                }
            };
        }
        server::LabServer lab(connection);
        const server::SyncCounts counts = server::Sync(lab, sync);
        // at() throws if Sync did not report a table of that name, so every name used here must be
        // among the tables that counts.added holds.
        const auto added = [&](const char* table) { return counts.added.at(table); };
        // The six specification tables are reported as one total; the JSON output also gives each
        // table separately under "tables".
        const size_t specifications = added("Specifications") + added("SpecDetails") +
                                      added("OpticalSpec") + added("ReporterSpec") +
                                      added("ClassifySpec") + added("FluidicsSpec");
        if (options.json) {
            nlohmann::json tables;
            for (const auto& [table, count] : counts.added) {
                tables[table] = count;
            }
            std::cout << JsonText({{"serial_number", counts.serialNumber},
                                   {"runs", counts.runs()},
                                   {"results", counts.results()},
                                   {"control_numbers", added("ControlNumbers")},
                                   {"specification_rows", specifications},
                                   {"signatures", added("Signatures")},
                                   {"audit_entries", added("AuditEntries")},
                                   {"tables", tables}})
                      << "\n";
            return kExitSuccess;
        }
        // With nothing added in any table, a single sentence replaces the summary line.
        if (counts.total() == 0) {
            std::cout << "The lab server holds every record of " << counts.serialNumber
                      << " already; nothing added.\n";
            return kExitSuccess;
        }
        std::cout << "Synced " << counts.serialNumber << ": added "
                  << Counted(counts.runs(), "run", "runs") << ", "
                  << Counted(counts.results(), "result", "results") << ", "
                  << Counted(added("ControlNumbers"), "control number state",
                             "control number states")
                  << ", " << Counted(specifications, "specification row", "specification rows")
                  << ", " << Counted(added("Signatures"), "signature", "signatures") << ", "
                  << Counted(added("AuditEntries"), "audit entry", "audit entries") << ".\n";
        return kExitSuccess;
    });
}

}  // namespace

Command SyncCommand() {
    return {
        "sync",
        "Push this instrument's records that the lab server lacks",
        [](CLI::App& sub) -> Runner {
            auto options = std::make_shared<SyncCommandOptions>();
            sub.add_option("--server", options->server,
                           "libpq connection string or URI, without a password (default: "
                           "KXV_SERVER)");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            sub.add_option("--serial", options->serial,
                           "The instrument's serial number (default: that of the newest run)");
            sub.add_option("--batch", options->batch, "Runs per transaction (default 500)")
                ->check(CLI::Range(1, 100000));
            sub.add_flag("--json", options->json, "Print JSON");
            return [options] { return RunSync(*options); };
        },
    };
}

}  // namespace kxv::app
