// The report settings loader: reads column B of a template's first worksheet and checks it.
// An input that is a zip package is loaded as the template itself. Any other input is the
// settings column as text, one line a cell from B1 down (a line that is a number in full goes
// in as a number), written into the shipped validation report template, so that the loader's
// own reading and checks see every kind of value.
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "platform/excel/CExcelHelper.h"
#include "platform/excel/Worksheets.h"
#include "reports/CExcelValidationRptSettingsLoader.h"

namespace {

COleVariant CellOf(const std::string& line) {
    if (line.empty()) {
        return COleVariant();
    }
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(line.c_str(), &end);
    if (end == line.c_str() + line.size()) {
        return COleVariant(number);
    }
    return COleVariant(CString(line.c_str()));
}

void LoadAndCheck(CExcelHelper& excel, _Workbook& workbook) {
    CExcelValidationRptSettingsLoader settings(excel, workbook);
    CString error;
    const bool ok = settings.CheckSettings(workbook, error);
    if (ok != error.IsEmpty()) {
        std::abort();  // a refusal without its reason, or a reason without a refusal
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = kxv::fuzz::AsText(data, size);
    CExcelHelper excel;
    _Workbook workbook;
    if (bytes.rfind("PK", 0) == 0) {
        const std::string path = kxv::fuzz::ScratchFolder() + "/template.xltx";
        kxv::fuzz::WriteWholeFile(path, bytes);
        try {
            excel.CreateWorkbookFromTemplate(workbook, CString(path.c_str()));
        } catch (const CExcelException&) {
            return 0;
        }
        try {
            LoadAndCheck(excel, workbook);
        } catch (const CExcelException&) {
        }
        return 0;
    }
    excel.CreateWorkbookFromTemplate(workbook, KXV_FUZZ_TEMPLATE);
    _Worksheet first = workbook.GetWorksheets().GetItem(COleVariant(1L));
    COleSafeArray column(10, 1);
    std::istringstream lines(bytes);
    std::string line;
    for (long row = 0; row < 10 && std::getline(lines, line); ++row) {
        column.PutElement(row, 0, CellOf(line));
    }
    excel.AddDataToWorksheet(first, column, 1, 2, false, false);
    LoadAndCheck(excel, workbook);
    return 0;
}
