// CExcelHelper on the in-process xlsx engine. Showing means saving into the report folder;
// printing means rendering one worksheet to PDF and handing it to the print command.
#include "platform/excel/CExcelHelper.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "platform/excel/ExternalPrograms.h"
#include "platform/excel/XlsxPackage.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/Settings.h"

namespace {

// An unset or empty KXV_REPORT_DIR falls back to a folder under HOME, with "." standing for HOME
// when that is unset; with HOME at /home/u this gives "/home/u/Documents/KX Validation Reports".
// SaveIntoReportFolder calls this twice, the second time only to build its error text.
CString ReportFolder() {
    const CString folder = kxv::GetSetting("KXV_REPORT_DIR");
    return folder.IsEmpty() ? kxv::GetSetting("HOME", ".") + "/Documents/KX Validation Reports"
                            : folder;
}

// A report name is a file name: a slash would lead out of the report folder.
std::string FileNameOf(const CString& name) {
    // Only '/' is replaced, so "Run 4/2" becomes "Run 4-2". Every other character, including
    // spaces, stays as it is.
    std::string file = name.str();
    for (char& ch : file) {
        if (ch == '/') {
            ch = '-';
        }
    }
    // An empty name would leave only ".xlsx" as the file name, so "Report" takes its place.
    return file.empty() ? std::string("Report") : file;
}

// Gives the local time with hyphens instead of colons, so the text can be part of a file name. Its
// 19 characters fit the 32-byte buffer.
CString Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

}  // namespace

// Until SetMessageSink replaces it, each message becomes one line on standard error.
CExcelHelper::CExcelHelper()
    : m_sink([](const CString& text) { std::cerr << text << std::endl; }) {}

CExcelHelper::~CExcelHelper() = default;

// There is no program to start, so the quiet flag has nothing to change.
bool CExcelHelper::LaunchExcel(bool /*quiet*/) {
    return true;
}

// Only the value is stored; the caller gets back whatever the previous call set, 1 at first.
int CExcelHelper::SetInteractive(int interactive) {
    const int previous = m_interactive;
    m_interactive = interactive;
    return previous;
}

void CExcelHelper::CreateWorkbookFromTemplate(_Workbook& workbook, const CString& templatePath) {
    // The package is opened before any member changes, so a template that fails to open leaves the
    // shown workbook and the names as they were.
    workbook.m_package = kxv::xlsx::XlsxPackage::Open(templatePath.str());
    // From here on this is the workbook that MakeVisible saves and shows.
    m_workbook = workbook;
    // The template's stem, e.g. "Summary" for ".../Summary.xlsx", is the default report name when
    // SetReportName was not called.
    m_templateName = std::filesystem::path(templatePath.str()).stem().string();
    // Cleared so that GetSavedPath stays empty until this new workbook is saved.
    m_savedPath.Empty();
}

void CExcelHelper::GetCellValue(_Worksheet& worksheet, long row, long column, COleVariant& value) {
    value = worksheet.Package().GetCell(worksheet.m_sheet, row, column);
}

void CExcelHelper::ExportToSheet(_Workbook& workbook, long worksheet,
                                 const std::pair<long, long>& cell, COleSafeArray& values) {
    _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(worksheet));
    // Upper bounds of the zero-based array: a 2 by 3 block gives 1 and 2, and a block with no rows
    // or no columns gives a negative bound.
    const long lastRow = values.GetUBound(1);
    const long lastColumn = values.GetUBound(2);
    if (lastRow < 0 || lastColumn < 0) {
        return;  // an empty block covers no cell
    }
    // With cell (3, 2) and that 2 by 3 block, B3:D4 is cleared, then the same rectangle is
    // written. Cells of the block that are empty end up empty rather than keeping old values.
    sheet
        .GetRange(COleVariant(ConvertToRangeA1StyleIdentifier(cell.first, cell.second)),
                  COleVariant(ConvertToRangeA1StyleIdentifier(cell.first + lastRow,
                                                              cell.second + lastColumn)))
        .ClearContents();
    AddDataToWorksheet(sheet, values, cell.first, cell.second, false, false);
}

void CExcelHelper::ExportToSheet(_Workbook& workbook, long worksheet,
                                 const std::pair<long, long>& cell, const CString& text) {
    // A one-by-one array with the text at (0, 0), so a single cell also goes through the
    // clear-then-write path.
    COleSafeArray values(1, 1);
    values.PutElement(0, 0, COleVariant(text));
    ExportToSheet(workbook, worksheet, cell, values);
}

// Writes cell by cell at (row + r, column + c) and clears nothing, so cells the array does not
// cover keep their contents.
void CExcelHelper::AddDataToWorksheet(_Worksheet& worksheet, COleSafeArray& values, long row,
                                      long column, bool /*flag1*/, bool /*flag2*/) {
    kxv::xlsx::XlsxPackage& package = worksheet.Package();
    for (long r = 0; r < values.GetRowCount(); ++r) {
        for (long c = 0; c < values.GetColumnCount(); ++c) {
            package.SetCell(worksheet.m_sheet, row + r, column + c, values.GetElement(r, c));
        }
    }
}

CString CExcelHelper::ConvertToRangeA1StyleIdentifier(long row, long column) {
    return kxv::xlsx::CellName(row, column);
}

// The worksheet number is 1-based and resolved by GetItem, which throws for a number outside the
// workbook.
void CExcelHelper::ActivateWorksheet(_Workbook& workbook, long worksheet) {
    const _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(worksheet));
    workbook.Package().ActivateWorksheet(sheet.m_sheet);
}

// Both values stay in force for every later PrintWorksheet until they are set again.
void CExcelHelper::SetPdfOutput(const CString& path, bool sendToPrinter) {
    m_pdfPath = path;
    m_sendToPrinter = sendToPrinter;
}

void CExcelHelper::PrintWorksheet(_Workbook& workbook, long worksheet) {
    const _Worksheet sheet = workbook.GetWorksheets().GetItem(COleVariant(worksheet));
    // A copy is printed, so hiding the other worksheets leaves the workbook being built untouched.
    const std::unique_ptr<kxv::xlsx::XlsxPackage> copy = workbook.Package().Clone();
    copy->ShowOnlyWorksheet(sheet.m_sheet);

    // The scratch folder and the PDF in it are removed when this method returns, so the PDF is
    // copied and printed before then.
    const kxv::excel::ScratchFolder scratch;
    const CString name = m_reportName.IsEmpty() ? m_templateName : m_reportName;
    // The workbook file is named after the report because RenderToPdf names the PDF after the
    // workbook's stem.
    const std::string workbookPath = scratch.Path() + "/" + FileNameOf(name) + ".xlsx";
    copy->Save(workbookPath);
    // One line on the terminal when LibreOffice takes more than a moment.
    const std::string pdf = kxv::excel::RenderToPdf(
        workbookPath, scratch, [](const std::string& line) { std::cerr << line << std::endl; });

    if (!m_pdfPath.IsEmpty()) {
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        try {
            // The read goes through the stream buffer, which sets no error state on the stream;
            // this test catches a file that could not be opened. It is thrown as a system_error so
            // that read and write failures share the one message below.
            if (!in) {
                throw std::system_error(errno, std::generic_category());
            }
            // The kept copy is written with mode 0600, readable by its owner only.
            kxv::io::WriteFile(m_pdfPath.str(), bytes, kxv::io::Placing::Replace, 0600, "saving");
        } catch (const std::system_error& error) {
            throw CExcelException("The PDF cannot be written to " + m_pdfPath + ": " +
                                  error.code().message().c_str());
        }
    }
    if (m_sendToPrinter) {
        std::vector<std::string> command =
            kxv::excel::SplitCommand(kxv::GetSetting("KXV_PRINT_COMMAND", "lp").str());
        if (command.empty()) {
            throw CExcelException("No print command is set.");
        }
        // The PDF path is appended as one argument, so spaces in it need no quoting.
        command.push_back(pdf);
        // Any nonzero exit status of the print command is turned into an exception that names the
        // program.
        const int status = kxv::excel::RunAndWait(command);
        if (status != 0) {
            CString text;
            text.Format("The print command %s failed with status %d.", command[0].c_str(), status);
            throw CExcelException(text);
        }
    }
}

void CExcelHelper::SaveIntoReportFolder() {
    if (!m_reportPath.IsEmpty()) {
        // A path the caller chose is used as it is: a folder that does not exist is an error
        // (most likely a typing error), not something to make.
        const std::filesystem::path parent =
            std::filesystem::path(m_reportPath.str()).parent_path();
        std::error_code error;
        // An empty parent means a bare file name, which is saved in the current folder. An error
        // while checking the folder counts as a missing folder.
        if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
            throw CExcelException("The folder " + CString(parent.string().c_str()) +
                                  " does not exist; the report was not saved.");
        }
        m_workbook.Package().Save(m_reportPath.str(), m_replaceReport);
        m_savedPath = m_reportPath;
        return;
    }
    const std::filesystem::path folder(ReportFolder().str());
    std::error_code error;
    // Creates missing parent folders too; an existing folder is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw CExcelException("The report folder " + ReportFolder() +
                              " cannot be made: " + error.message().c_str());
    }
    const std::string stem =
        FileNameOf(m_reportName.IsEmpty() ? m_templateName + " " + Now() : m_reportName);
    // Never overwrite an earlier report of the same name.
    std::filesystem::path path = folder / (stem + ".xlsx");
    // If "Run.xlsx" exists, the next name is "Run (2).xlsx", then "Run (3).xlsx", until a free
    // name turns up.
    for (int copy = 2; std::filesystem::exists(path); ++copy) {
        path = folder / (stem + " (" + std::to_string(copy) + ").xlsx");
    }
    // False: this path was just found to be free, so no existing file is replaced.
    m_workbook.Package().Save(path.string(), false);
    m_savedPath = path.string();
}

void CExcelHelper::MakeVisible() {
    // Without an open workbook there is nothing to save, and nothing is shown.
    if (!m_workbook.IsOpen()) {
        return;
    }
    SaveIntoReportFolder();
    const CString viewer = kxv::GetSetting("KXV_SPREADSHEET_VIEWER");
    if (viewer.IsEmpty()) {
        m_sink("The report was saved to " + m_savedPath);
        return;
    }
    // The viewer setting is split on blanks with no quoting, then the saved path is added as one
    // last argument.
    std::vector<std::string> command = kxv::excel::SplitCommand(viewer.str());
    command.push_back(m_savedPath.str());
    // MakeVisible does not wait for the viewer; it only checks that the viewer could be started.
    kxv::excel::StartDetached(command);
}

void CExcelHelper::QuitApp() {
    // Only this object's record of the shown workbook is cleared; the caller's workbook handles
    // are not touched.
    m_workbook = _Workbook();
}

void CExcelHelper::CloseWorkbook(_Workbook& workbook, bool save) {
    if (save && workbook.IsOpen()) {
        // SaveIntoReportFolder always saves m_workbook, so the workbook to close stands in for it
        // during the save, and the shown workbook is put back afterwards.
        const _Workbook shown = m_workbook;
        m_workbook = workbook;
        SaveIntoReportFolder();
        m_workbook = shown;
    }
    // If the workbook being closed is the shown one, it is forgotten, so MakeVisible does nothing
    // afterwards.
    if (m_workbook.m_package == workbook.m_package) {
        m_workbook = _Workbook();
    }
    workbook = _Workbook();
}

// The flags are ignored, and the answer is always IDOK because nothing is asked.
int CExcelHelper::ShowExceptionError(CException& exception, unsigned /*flags*/) {
    m_sink(exception.GetErrorMessage());
    return IDOK;
}
