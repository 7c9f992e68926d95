// The workbook, worksheet and range wrappers: thin handles on one XlsxPackage that turn the
// automation-style arguments (variants, 1-based numbers, A1 names) into engine calls.
#include <algorithm>
#include <utility>

#include "platform/excel/CException.h"
#include "platform/excel/Workbook.h"
#include "platform/excel/XlsxPackage.h"

namespace {

// An empty variant counts as an argument left out and takes the fallback. Otherwise any nonzero
// number means true.
bool FlagOr(const COleVariant& value, bool fallback) {
    return value.IsEmpty() ? fallback : value.GetNumber() != 0.0;
}

// The variant's text form is passed to the engine as the password.
std::string PasswordOf(const COleVariant& password) {
    return password.GetText().str();
}

// A name such as "B3" gives row 3, column 2. Anything the engine cannot parse as a cell name is an
// error.
void ParseCellOrThrow(const CString& name, long& row, long& column) {
    if (!kxv::xlsx::ParseCellName(name.str(), row, column)) {
        throw CExcelException("\"" + name + "\" is not a cell reference.");
    }
}

}  // namespace

Range::Range(std::shared_ptr<kxv::xlsx::XlsxPackage> package, int sheet, long firstRow,
             long firstColumn, long lastRow, long lastColumn)
    : m_package(std::move(package)),
      m_sheet(sheet),
      m_firstRow(firstRow),
      m_firstColumn(firstColumn),
      m_lastRow(lastRow),
      m_lastColumn(lastColumn) {}

// Clears every cell of the rectangle, both corners included.
void Range::ClearContents() {
    m_package->ClearCells(m_sheet, m_firstRow, m_firstColumn, m_lastRow, m_lastColumn);
}

_Worksheet::_Worksheet(std::shared_ptr<kxv::xlsx::XlsxPackage> package, int sheet)
    : m_package(std::move(package)), m_sheet(sheet) {}

// A default-made worksheet has no package, and every call that needs one throws here.
kxv::xlsx::XlsxPackage& _Worksheet::Package() const {
    if (!m_package) {
        throw CExcelException("The worksheet refers to no workbook.");
    }
    return *m_package;
}

CString _Worksheet::GetName() const {
    return Package().GetWorksheetName(m_sheet);
}

std::vector<kxv::xlsx::TextCell> _Worksheet::GetTextCells() const {
    return Package().GetTextCells(m_sheet);
}

void _Worksheet::SetRowHidden(long row, bool hidden) {
    Package().SetRowHidden(m_sheet, row, hidden);
}

bool _Worksheet::GetPrintArea(long& firstRow, long& firstColumn, long& lastRow,
                              long& lastColumn) const {
    return Package().GetPrintArea(m_sheet, firstRow, firstColumn, lastRow, lastColumn);
}

void _Worksheet::SetPrintArea(long firstRow, long firstColumn, long lastRow, long lastColumn) {
    Package().SetPrintArea(m_sheet, firstRow, firstColumn, lastRow, lastColumn);
}

CString _Worksheet::GetFooter() const {
    return Package().GetFooter(m_sheet).c_str();
}

void _Worksheet::SetFooter(const CString& footer) {
    Package().SetFooter(m_sheet, footer.str());
}

Range _Worksheet::GetRange(const COleVariant& cell1, const COleVariant& cell2) const {
    // Called first so that a worksheet without a workbook fails before any cell name is parsed.
    Package();
    CString first = cell1.GetText();
    CString second = cell2.GetText();
    const int colon = first.Find(':');
    // Accepts "A1:C4" as the first argument when the second is empty. A single name with nothing
    // after it becomes a range of one cell.
    if (colon >= 0 && second.IsEmpty()) {
        second = first.Mid(colon + 1);
        first = first.Left(colon);
    }
    if (second.IsEmpty()) {
        second = first;
    }
    long row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    ParseCellOrThrow(first, row1, column1);
    ParseCellOrThrow(second, row2, column2);
    // The corners are put in order, so "C4" and "A1" give rows 1 to 4 and columns 1 to 3, the same
    // as "A1" and "C4".
    return Range(m_package, m_sheet, std::min(row1, row2), std::min(column1, column2),
                 std::max(row1, row2), std::max(column1, column2));
}

void _Worksheet::Protect(const COleVariant& password, const COleVariant& drawingObjects,
                         const COleVariant& contents, const COleVariant& scenarios,
                         const COleVariant& /*userInterfaceOnly*/) {
    kxv::xlsx::SheetLocks locks;
    // Each lock that is left out is set, as the automation defaults do. The userInterfaceOnly
    // argument is ignored.
    locks.objects = FlagOr(drawingObjects, true);
    locks.contents = FlagOr(contents, true);
    locks.scenarios = FlagOr(scenarios, true);
    Package().ProtectWorksheet(m_sheet, PasswordOf(password), locks);
}

void _Worksheet::Unprotect(const COleVariant& password) {
    Package().UnprotectWorksheet(m_sheet, PasswordOf(password));
}

Worksheets::Worksheets(std::shared_ptr<kxv::xlsx::XlsxPackage> package)
    : m_package(std::move(package)) {}

long Worksheets::GetCount() const {
    return m_package->GetWorksheetCount();
}

_Worksheet Worksheets::GetItem(const COleVariant& index) const {
    int sheet = -1;
    // A text index is a worksheet name; a negative result from the lookup means no worksheet has
    // that name.
    if (index.IsText()) {
        sheet = m_package->FindWorksheet(index.GetText().str());
    } else if (index.IsNumber()) {
        const double number = index.GetNumber();
        // A number must lie in 1..count. A fraction is truncated, so 2.7 picks the second
        // worksheet, index 1.
        if (number >= 1 && number <= GetCount()) {
            sheet = static_cast<int>(number) - 1;
        }
    }
    if (sheet < 0) {
        CString text = index.GetText();
        if (index.IsNumber()) {
            // A number is shown with %g, so 5 reads "no worksheet 5" rather than as a fixed-point
            // number.
            text.Format("%g", index.GetNumber());
        }
        throw CExcelException("The workbook has no worksheet " + text + ".");
    }
    return _Worksheet(m_package, sheet);
}

kxv::xlsx::XlsxPackage& _Workbook::Package() const {
    if (!m_package) {
        throw CExcelException("No workbook is open.");
    }
    return *m_package;
}

Worksheets _Workbook::GetWorksheets() const {
    // Called only for its check, so that an empty workbook throws here rather than handing out a
    // collection without a package.
    Package();
    return Worksheets(m_package);
}

void _Workbook::Protect(const COleVariant& password, const COleVariant& structure,
                        const COleVariant& windows) {
    kxv::xlsx::WorkbookLocks locks;
    // When left out, the structure is locked and the windows are not.
    locks.structure = FlagOr(structure, true);
    locks.windows = FlagOr(windows, false);
    Package().ProtectWorkbook(PasswordOf(password), locks);
}

void _Workbook::Unprotect(const COleVariant& password) {
    Package().UnprotectWorkbook(PasswordOf(password));
}
