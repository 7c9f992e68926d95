// Checks of the --out and --pdf paths of the report commands.
#include "commands/ReportFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "commands/UsageError.h"

namespace kxv::commands {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    // The test is strictly longer, so a file named just ".xlsx" fails. Case is ignored, so
    // "Report.XLSX" passes.
    return text.size() > suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

void CheckOne(const char* option, const std::string& path, const std::string& suffix) {
    if (path.empty()) {
        return;
    }
    // Only the last path component is tested, so "out.xlsx/" has an empty file name and is
    // rejected.
    if (!EndsWithNoCase(std::filesystem::path(path).filename().string(), suffix)) {
        throw UsageError(std::string(option) + " needs a file name ending in " + suffix + ": " +
                         path);
    }
    CheckOutputFolder(option, path);
}

}  // namespace

void CheckOutputFolder(const char* option, const std::string& path) {
    const std::filesystem::path file(path);
    std::error_code error;
    // A bare file name is checked against the current folder.
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // The error_code overload does not throw. A failed query reads as false and is reported as a
    // missing folder.
    if (!std::filesystem::is_directory(folder, error)) {
        throw UsageError(std::string(option) + ": the folder " + folder.string() +
                         " does not exist");
    }
    if (std::filesystem::is_directory(file, error)) {
        throw UsageError(std::string(option) + ": " + path + " is a folder");
    }
}

void CheckWorkbookFile(const char* option, const std::string& path, bool replace) {
    CheckOne(option, path, ".xlsx");
    std::error_code error;
    if (!path.empty() && !replace &&
        std::filesystem::symlink_status(path, error).type() !=
            std::filesystem::file_type::not_found) {
        throw UsageError(std::string(option) + ": " + path + " already exists");
    }
}

void CheckReportFiles(const std::string& out, const std::string& pdf, bool replace) {
    CheckWorkbookFile("--out", out, replace);
    // The PDF path is not checked for an existing file.
    CheckOne("--pdf", pdf, ".pdf");
}

}  // namespace kxv::commands
