// The files a report command writes (--out FILE.xlsx, --pdf FILE.pdf), checked before any work:
// what `kxv report` and the kit report commands share.
#pragma once

#include <string>

namespace kxv::app {

// Throws UsageError when out is given and does not end in ".xlsx", when pdf is given and does
// not end in ".pdf" (either case), or when the folder of either does not exist or the path is
// a folder. Nothing is made: a missing folder is most likely a typing error.
void CheckReportFiles(const std::string& out, const std::string& pdf);

}  // namespace kxv::app
