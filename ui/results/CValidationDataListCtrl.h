// CValidationDataListCtrl: the results dialog's list of parameters, specifications and
// measured values, attached to the dialog's list control. It keeps a colour per cell, which
// is how an out-of-specification value shows red; the derived lists only add their fills.
#pragma once

#include <QColor>
#include <map>
#include <utility>
#include <vector>

#include "platform/types/CString.h"

class QTreeWidget;

class CValidationDataListCtrl {
public:
    // The item data role under which a measured value's cell keeps the value unrounded.
    static constexpr int kExactValueRole = Qt::UserRole + 1;
    // (row, column) to text colour; cells without an entry are drawn black.
    using ColorMap = std::map<std::pair<int, int>, QColor>;

    // The control stays the dialog's; this object only fills it.
    explicit CValidationDataListCtrl(QTreeWidget& control);
    virtual ~CValidationDataListCtrl();
    CValidationDataListCtrl(const CValidationDataListCtrl&) = delete;
    CValidationDataListCtrl& operator=(const CValidationDataListCtrl&) = delete;

    // Full-row selection with tips for cut-off texts, and one column of the standard width per
    // header, replacing the columns there were.
    void SetColumns(const std::vector<CString>& headers);
    // The first text is the item, the others its sub-items, up to the number of columns.
    void AddRow(int index, const std::vector<CString>& texts);
    void DeleteAllItems();
    void SetTextColor(int row, int column, const QColor& color);
    void ClearColorMap();
    const ColorMap& GetColorMap() const { return m_colors; }

    // "NA" for a value that was not measured (exactly -1), else the value with that many
    // decimals, followed by suffix.
    static CString FormatValue(double value, int decimals, const CString& suffix = "");

protected:
    QTreeWidget& Control() { return m_control; }

private:
    void ApplyColor(int row, int column);

    QTreeWidget& m_control;
    ColorMap m_colors;
};
