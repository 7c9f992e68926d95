// The files a report command writes (--out FILE.xlsx, --pdf FILE.pdf), checked before any work:
// what the report of a stored run and the kit reports share.
#pragma once

#include <string>

namespace kxv::commands {

// Throws UsageError when out is given and does not end in ".xlsx", when pdf is given and does
// not end in ".pdf" (either case), or when the folder of either does not exist or the path is
// a folder; and, unless replace, when out names a file that exists (an earlier report is not
// lost to a typing error). Nothing is made: a missing folder is most likely a typing error.
void CheckReportFiles(const std::string& out, const std::string& pdf, bool replace = false);
// The same checks of one workbook path given with option (validate's --report); none when empty.
void CheckWorkbookFile(const char* option, const std::string& path, bool replace);
// Throws UsageError, naming option, when the folder of the file path does not exist or path is
// a folder.
void CheckOutputFolder(const char* option, const std::string& path);

}  // namespace kxv::commands
