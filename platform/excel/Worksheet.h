// _Worksheet: one worksheet of an open workbook. Copies refer to the same sheet.
// A missing argument is an empty COleVariant and takes the usual default.
#pragma once

#include <memory>
#include <vector>

#include "platform/excel/Range.h"
#include "platform/excel/XlsxPackage.h"
#include "platform/types/COleVariant.h"

class _Worksheet {  // NOLINT: the name the report code uses
public:
    _Worksheet() = default;

    CString GetName() const;

    // "B3", "B3:D5", or two corner cells.
    Range GetRange(const COleVariant& cell1, const COleVariant& cell2 = COleVariant()) const;

    // Password protection of the sheet; the three switches default to on.
    // userInterfaceOnly is not a file property and is accepted for the callers' sake.
    void Protect(const COleVariant& password, const COleVariant& drawingObjects = COleVariant(),
                 const COleVariant& contents = COleVariant(),
                 const COleVariant& scenarios = COleVariant(),
                 const COleVariant& userInterfaceOnly = COleVariant());
    // Throws CExcelException when the password is wrong.
    void Unprotect(const COleVariant& password = COleVariant());

    // Page layout and the report's own fill-in: the engine's operations of the same names.
    std::vector<kxv::xlsx::TextCell> GetTextCells() const;
    void SetRowHidden(long row, bool hidden);
    bool GetPrintArea(long& firstRow, long& firstColumn, long& lastRow, long& lastColumn) const;
    void SetPrintArea(long firstRow, long firstColumn, long lastRow, long lastColumn);
    CString GetFooter() const;
    void SetFooter(const CString& footer);

private:
    friend class Worksheets;
    friend class CExcelHelper;
    _Worksheet(std::shared_ptr<kxv::xlsx::XlsxPackage> package, int sheet);
    kxv::xlsx::XlsxPackage& Package() const;

    std::shared_ptr<kxv::xlsx::XlsxPackage> m_package;
    int m_sheet = 0;
};
