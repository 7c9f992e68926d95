// _Workbook: a workbook open in the spreadsheet engine. Default-constructed it refers to
// nothing until CExcelHelper::CreateWorkbookFromTemplate attaches it; copies share one workbook.
#pragma once

#include <memory>

#include "platform/excel/Worksheets.h"

class _Workbook {  // NOLINT: the name the report code uses
public:
    _Workbook() = default;

    bool IsOpen() const { return m_package != nullptr; }
    Worksheets GetWorksheets() const;

    // Password protection of the workbook; structure defaults to locked, windows to unlocked.
    void Protect(const COleVariant& password, const COleVariant& structure = COleVariant(),
                 const COleVariant& windows = COleVariant());
    // Throws CExcelException when the password is wrong.
    void Unprotect(const COleVariant& password = COleVariant());

private:
    friend class CExcelHelper;
    kxv::xlsx::XlsxPackage& Package() const;

    std::shared_ptr<kxv::xlsx::XlsxPackage> m_package;
};
