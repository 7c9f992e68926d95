// Worksheets: the worksheets of an open workbook, counted from 1.
#pragma once

#include <memory>

#include "platform/excel/Worksheet.h"

class Worksheets {
public:
    long GetCount() const;
    // By 1-based number or by name; throws CExcelException when there is no such sheet.
    _Worksheet GetItem(const COleVariant& index) const;

private:
    friend class _Workbook;
    explicit Worksheets(std::shared_ptr<kxv::xlsx::XlsxPackage> package);

    std::shared_ptr<kxv::xlsx::XlsxPackage> m_package;
};
