// kxv report: the spreadsheet report of a stored run, saved (into the report folder or where
// --out says), rendered to PDF, printed, or any of these.
#include <iostream>
#include <memory>
#include <string>

#include "app/AccessControl.h"
#include "app/AuditOptions.h"
#include "app/Command.h"
#include "app/ReportFiles.h"
#include "app/StoredRuns.h"
#include "commands/ValidationDatabase.h"
#include "platform/ui/ConsoleHost.h"

namespace kxv::app {

namespace {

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
    ParseRunKey(options.key);  // a malformed key is bad input before the database is opened
    CheckReportFiles(options.out, options.pdf, options.force);
    const kxv::accounts::Actor actor = NamedActor(options.actor);
    // The report is recorded in the database's audit trail, so the file is opened for writing.
    const std::unique_ptr<CKXVDataManager> manager =
        OpenExistingValidationDatabase(MakeSession(options.db));
    manager->SetActor(actor);
    // No run with that key is bad input.
    const COleDateTime key = ReadStoredRun(*manager, options.key).dateTime;

    // The workbook is shown (saved) unless only a PDF was asked for.
    const bool print = options.print || !options.pdf.empty();
    const bool show = !options.out.empty() || !print;
    CKXVDataManager::ReportOutput output;
    output.path = options.out.c_str();
    output.replace = options.force;
    output.pdfPath = options.pdf.c_str();
    output.sendToPrinter = options.print;

    // The report speaks through message boxes; here they are lines on the terminal.
    kxv::ui::ConsoleHost console(std::cin, std::cout, kxv::ui::ConsoleHost::Preset::Yes);
    const kxv::ui::ScopedHost installed(console);
    if (!manager->GenerateReport(key, show, print, output)) {
        std::cerr << "kxv: the report of " << options.key << " was not made\n";
        return kExitFailure;
    }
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
            auto options = std::make_shared<ReportOptions>();
            sub.add_option("--run", options->key, "The run's key, YYYY-MM-DDTHH:MM:SSZ, or latest")
                ->required();
            sub.add_option("--out", options->out,
                           "Save the workbook here (default: the report folder, KXV_REPORT_DIR)");
            sub.add_flag("--force", options->force, "Replace a file already at --out");
            sub.add_option("--pdf", options->pdf, "Keep the report sheet as a PDF here");
            sub.add_flag("--print", options->print, "Print the report sheet (KXV_PRINT_COMMAND)");
            sub.add_option("--db", options->db, "Validation database (default: KXV_DB)");
            AddAuditOptions(sub, options->actor);
            return [options] { return RunReport(*options); };
        },
    };
}

}  // namespace kxv::app
