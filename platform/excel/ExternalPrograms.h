// The programs the spreadsheet engine hands work to: LibreOffice for PDF rendering, the
// print command and the spreadsheet viewer. Started without a shell, arguments as given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kxv::excel {

// A private folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A command setting split on blanks: the program, then its first arguments.
std::vector<std::string> SplitCommand(const std::string& command);

// How long a started program may take: after noticeAfterMs the notice is called once (the
// work takes more than a moment); after timeoutSeconds (0: no limit) the program and every
// process it started are killed.
struct WaitLimits {
    int timeoutSeconds = 0;
    int noticeAfterMs = 0;
    std::function<void()> notice;
    std::string timeoutMessage;  // the failure's text when the limit ends the program
};

// Runs the program and waits. Its output goes to the log file when one is named, otherwise
// its standard output goes to standard error, so that it never mixes with this program's own
// output. Returns the exit status; throws CExcelException when the program cannot be started
// or ends by a signal, or when it was killed after the time limit.
int RunAndWait(const std::vector<std::string>& arguments, const std::string& logFile = "",
               const WaitLimits& limits = WaitLimits());

// Starts the program and does not wait for it; throws CExcelException when it cannot start.
void StartDetached(const std::vector<std::string>& arguments);

// Renders every visible sheet of the workbook file to a PDF in scratch and returns its path.
// LibreOffice gets the time of the setting KXV_SOFFICE_TIMEOUT (seconds, default 120); when
// rendering takes more than a second, progress is called once.
std::string RenderToPdf(const std::string& workbookPath, const ScratchFolder& scratch,
                        const std::function<void(const std::string&)>& progress = {});
// The time limit of the setting KXV_SOFFICE_TIMEOUT; throws CExcelException when the setting
// is not a whole number of seconds from 1 to 86400.
int RenderTimeoutSeconds();

}  // namespace kxv::excel
