// The spreadsheet report of a stored run: saved (into the report folder or to a path given),
// kept as a PDF, printed, or any of these.
#pragma once

#include <string>

#include "commands/Session.h"
#include "platform/ui/UiHost.h"

namespace kxv::commands {

struct ReportRequest {
    std::string key;     // the run's key, or "latest"
    std::string out;     // the workbook's path; empty: the report folder
    std::string pdf;     // keep the report sheet as a PDF here; empty: none
    bool print = false;  // send the report sheet to the printer
    bool force = false;  // replace a file already at out
};

// Makes the report of the run with the key; false when it was not made. The key and the files
// are checked first (UsageError) before the database is opened; the report is recorded in the
// audit trail as the caller's, so the database must exist and is opened for writing. No run
// with the key is a UsageError. The workbook is saved unless only a PDF or a print is asked
// for. The report's message boxes go to host.
bool MakeReport(const Session& session, const ReportRequest& request, kxv::ui::UiHost& host);

}  // namespace kxv::commands
