// The programs the spreadsheet engine hands work to: LibreOffice for PDF rendering, the
// print command and the spreadsheet viewer. Started without a shell, arguments as given.
#pragma once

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

// Runs the program and waits. Its output goes to the log file when one is named, otherwise
// its standard output goes to standard error, so that it never mixes with this program's own
// output. Returns the exit status; throws CExcelException when the program cannot be started
// or ends by a signal.
int RunAndWait(const std::vector<std::string>& arguments, const std::string& logFile = "");

// Starts the program and does not wait for it; throws CExcelException when it cannot start.
void StartDetached(const std::vector<std::string>& arguments);

// Renders every visible sheet of the workbook file to a PDF in scratch and returns its path.
std::string RenderToPdf(const std::string& workbookPath, const ScratchFolder& scratch);

}  // namespace kxv::excel
