// The report of a stored run.
#include "commands/Report.h"

#include <memory>

#include "commands/ReportFiles.h"
#include "commands/StoredRuns.h"
#include "commands/ValidationDatabase.h"

namespace kxv::commands {

bool MakeReport(const Session& session, const ReportRequest& request, kxv::ui::UiHost& host) {
    ParseRunKey(request.key);  // a malformed key is bad input before the database is opened
    CheckReportFiles(request.out, request.pdf, request.force);
    const kxv::accounts::Actor actor = NamedActor(session.caller);
    // The database is opened as the system's (an upgrade on opening is not the caller's
    // change); the report is recorded as the caller's.
    Session opening = session;
    opening.caller = Caller();
    const std::unique_ptr<CKXVDataManager> manager = OpenExistingValidationDatabase(opening);
    manager->SetActor(actor);
    const COleDateTime key = ReadStoredRun(*manager, request.key).dateTime;

    // The workbook is shown (saved) unless only a PDF was asked for.
    const bool print = request.print || !request.pdf.empty();
    const bool show = !request.out.empty() || !print;
    CKXVDataManager::ReportOutput output;
    output.path = request.out.c_str();
    output.replace = request.force;
    output.pdfPath = request.pdf.c_str();
    output.sendToPrinter = request.print;

    const kxv::ui::ScopedHost installed(host);
    return manager->GenerateReport(key, show, print, output);
}

}  // namespace kxv::commands
