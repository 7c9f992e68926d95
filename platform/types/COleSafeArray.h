// COleSafeArray: a two-dimensional, zero-based array of variants, rows first, as blocks of
// cells travel to a worksheet.
#pragma once

#include <stdexcept>
#include <vector>

#include "platform/types/COleVariant.h"

class COleSafeArray {
public:
    COleSafeArray() = default;
    COleSafeArray(long rows, long columns) { Create(rows, columns); }

    // Makes an array of rows x columns empty variants.
    void Create(long rows, long columns) {
        if (rows < 0 || columns < 0) {
            throw std::invalid_argument("COleSafeArray: negative size");
        }
        m_rows = rows;
        m_columns = columns;
        m_cells.assign(static_cast<size_t>(rows * columns), COleVariant());
    }

    long GetDim() const { return 2; }
    long GetRowCount() const { return m_rows; }
    long GetColumnCount() const { return m_columns; }
    // Upper bound of dimension 1 (rows) or 2 (columns): count - 1.
    long GetUBound(long dimension) const { return (dimension == 1 ? m_rows : m_columns) - 1; }

    void PutElement(long row, long column, const COleVariant& value) { At(row, column) = value; }
    const COleVariant& GetElement(long row, long column) const {
        return const_cast<COleSafeArray*>(this)->At(row, column);
    }

private:
    COleVariant& At(long row, long column) {
        if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
            throw std::out_of_range("COleSafeArray: index out of range");
        }
        return m_cells[static_cast<size_t>(row * m_columns + column)];
    }

    long m_rows = 0;
    long m_columns = 0;
    std::vector<COleVariant> m_cells;
};
