// kxv report: the spreadsheet report of a stored run, saved (into the report folder or where
// --out says), rendered to PDF, printed, or any of these.
#include <iostream>
#include <string>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/ServiceCalls.h"
#include "commands/Report.h"
#include "platform/ui/ConsoleHost.h"

namespace kxv::app {

namespace {

// Filled in by the options of ReportCommand; db and actor go into the session, the rest is copied
// one field at a time into the ReportRequest.
struct ReportOptions {
    std::string db;
    std::string key;
    std::string out;
    std::string pdf;
    bool print = false;
    bool force = false;
    ActorOptions actor;
};

int RunReport(const ReportOptions& options) {
    kxv::commands::ReportRequest request;
    request.key = options.key;
    request.out = options.out;
    request.pdf = options.pdf;
    request.print = options.print;
    request.force = options.force;
    // The report speaks through message boxes; here they are lines on the terminal.
    kxv::ui::ConsoleHost console(std::cin, std::cout, kxv::ui::ConsoleHost::Preset::Yes);
    // MakeReport answers false when no report was made; that case prints the run's key on stderr
    // and gives the failure exit code, so nothing below is printed.
    if (!kxv::commands::MakeReport(MakeSession(options.db, options.actor), request, console)) {
        std::cerr << "kxv: the report of " << options.key << " was not made\n";
        return kExitFailure;
    }
    // An empty pdf means --pdf was not given, so the PDF line is printed only when a PDF was asked
    // for and the report succeeded.
    if (!options.pdf.empty()) {
        std::cout << "The report's PDF was saved to " << options.pdf << "\n";
    }
    return kExitSuccess;
}

}  // namespace

Command ReportCommand() {
    return {
        "report",
        "Write the spreadsheet report of a stored run",
        [](CLI::App& sub) -> Runner {
            // Shared, because CLI11 writes into these fields while parsing and the runner returned
            // below must still reach them after this setup lambda has returned.
            auto options = std::make_shared<ReportOptions>();
            sub.add_option("--run", options->key, "The run's key, YYYY-MM-DDTHH:MM:SSZ, or latest")
                ->required();
            WritesFile(sub.add_option(
                "--out", options->out,
                "Save the workbook here (default: the report folder, KXV_REPORT_DIR)"));
            sub.add_flag("--force", options->force, "Replace a file already at --out");
            WritesFile(
                sub.add_option("--pdf", options->pdf, "Keep the report sheet as a PDF here"));
            sub.add_flag("--print", options->print, "Print the report sheet (KXV_PRINT_COMMAND)");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            AddAuditOptions(sub, options->actor);
            return [options] { return RunReport(*options); };
        },
    };
}

}  // namespace kxv::app
