// The checks of the files the report commands write, from the commands' API.
#pragma once

#include "commands/ReportFiles.h"

namespace kxv::app {

using kxv::commands::CheckOutputFolder;
using kxv::commands::CheckReportFiles;
using kxv::commands::CheckWorkbookFile;

}  // namespace kxv::app
