// XlsxPackage: a spreadsheet file (xlsx/xltx) held in memory as its zip parts, with the
// workbook, worksheet and string parts parsed so that cells, sheet state and protection can
// be read and changed. Parts it does not understand are written back exactly as read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/excel/XlsxCellNames.h"
#include "platform/types/COleVariant.h"

namespace kxv::xlsx {

// The file-level protection switches of a workbook or a worksheet.
struct WorkbookLocks {
    bool structure = true;
    bool windows = false;
};
struct SheetLocks {
    bool contents = true;
    bool objects = true;
    bool scenarios = true;
};

// A cell holding text, as GetTextCells lists it.
struct TextCell {
    long row;
    long column;
    std::string text;
};

// Every method throws CExcelException when the file or the request is bad.
// Worksheets are counted from 0 in the order of the workbook's sheet list (chart sheets are
// not worksheets); rows and columns from 1.
class XlsxPackage {
public:
    static std::unique_ptr<XlsxPackage> Open(const std::string& path);
    ~XlsxPackage();
    XlsxPackage(const XlsxPackage&) = delete;
    XlsxPackage& operator=(const XlsxPackage&) = delete;

    std::unique_ptr<XlsxPackage> Clone() const;

    int GetWorksheetCount() const;
    std::string GetWorksheetName(int sheet) const;
    // The worksheet of that name, or -1.
    int FindWorksheet(const std::string& name) const;

    // Text, double, bool, or empty; a formula cell gives its cached result when it has one.
    COleVariant GetCell(int sheet, long row, long column) const;
    // Writes the value and keeps the cell's style. Texts go in as inline strings; numbers,
    // dates (as their OLE value) and the small integers as numbers; empty clears the value.
    void SetCell(int sheet, long row, long column, const COleVariant& value);
    // Removes values and formulas from the rectangle and keeps the cells' styles.
    void ClearCells(int sheet, long firstRow, long firstColumn, long lastRow, long lastColumn);

    // Every cell of the worksheet that holds text (formula results not included), by rows.
    std::vector<TextCell> GetTextCells(int sheet) const;
    // Hides the row from view and from printing, or shows it again.
    void SetRowHidden(int sheet, long row, bool hidden);
    // The worksheet's print area; false when it has none (then the used range prints).
    bool GetPrintArea(int sheet, long& firstRow, long& firstColumn, long& lastRow,
                      long& lastColumn) const;
    void SetPrintArea(int sheet, long firstRow, long firstColumn, long lastRow, long lastColumn);
    // The footer printed on every page, in the header/footer codes of the file ("&P" the
    // page, "&N" the number of pages); empty when there is none.
    std::string GetFooter(int sheet) const;
    void SetFooter(int sheet, const std::string& footer);

    // Makes the worksheet the active and only selected tab.
    void ActivateWorksheet(int sheet);
    // Hides every other sheet and activates this one, so that only it is rendered.
    void ShowOnlyWorksheet(int sheet);

    // Password protection in the hashed form (SHA-512, random salt, spin count).
    void ProtectWorkbook(const std::string& password, const WorkbookLocks& locks);
    // Throws when the workbook is protected with a different password.
    void UnprotectWorkbook(const std::string& password);
    void ProtectWorksheet(int sheet, const std::string& password, const SheetLocks& locks);
    void UnprotectWorksheet(int sheet, const std::string& password);

    // Writes the package as a workbook (never a template): formulas recalculate on load and
    // carry no stale cached values. Written to a temporary file first, then renamed; without
    // replace, a file already at path is left as it is and the save fails.
    void Save(const std::string& path, bool replace = true);

private:
    struct Model;
    explicit XlsxPackage(std::unique_ptr<Model> model);
    std::unique_ptr<Model> m;
};

}  // namespace kxv::xlsx
