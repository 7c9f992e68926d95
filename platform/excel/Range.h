// Range: a rectangle of cells on one worksheet, as the report code addresses it.
#pragma once

#include <memory>

namespace kxv::xlsx {
class XlsxPackage;
}

class Range {
public:
    // Removes the values and formulas of every cell; formats stay.
    void ClearContents();

private:
    friend class _Worksheet;
    Range(std::shared_ptr<kxv::xlsx::XlsxPackage> package, int sheet, long firstRow,
          long firstColumn, long lastRow, long lastColumn);

    std::shared_ptr<kxv::xlsx::XlsxPackage> m_package;
    int m_sheet;
    long m_firstRow, m_firstColumn, m_lastRow, m_lastColumn;
};
