// The results list over a QTreeWidget used as a plain report list: no tree decoration, no
// sorting. A cell's colour is applied as the item's foreground, whenever the cell or its colour
// appears, so the map and what is drawn never disagree.
#include "ui/results/CValidationDataListCtrl.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

namespace {

// The standard column width, in pixels of the templates' 96 dpi desktop.
constexpr int kColumnWidth = 100;

QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

}  // namespace

CValidationDataListCtrl::CValidationDataListCtrl(QTreeWidget& control) : m_control(control) {}

CValidationDataListCtrl::~CValidationDataListCtrl() = default;

void CValidationDataListCtrl::SetColumns(const std::vector<CString>& headers) {
    m_control.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_control.setSelectionMode(QAbstractItemView::SingleSelection);
    m_control.setRootIsDecorated(false);
    m_control.setSortingEnabled(false);
    m_control.header()->setSectionsClickable(false);
    m_control.header()->setStretchLastSection(false);
    m_control.setColumnCount(0);
    QStringList labels;
    for (const CString& header : headers) {
        labels << ToQt(header);
    }
    m_control.setColumnCount(labels.size());
    m_control.setHeaderLabels(labels);
    // The standard width, or wider where the desktop font needs it for the header.
    for (int column = 0; column < labels.size(); ++column) {
        m_control.setColumnWidth(
            column, std::max(kColumnWidth, m_control.header()->sectionSizeHint(column)));
    }
}

void CValidationDataListCtrl::AddRow(int index, const std::vector<CString>& texts) {
    if (texts.empty()) {
        return;
    }
    auto* item = new QTreeWidgetItem;
    const int columns = std::min(static_cast<int>(texts.size()), m_control.columnCount());
    for (int column = 0; column < columns; ++column) {
        const QString text = ToQt(texts[static_cast<std::size_t>(column)]);
        item->setText(column, text);
        // The info tip: the whole text of a cell too narrow for it.
        item->setToolTip(column, text);
    }
    const int row = std::clamp(index, 0, m_control.topLevelItemCount());
    m_control.insertTopLevelItem(row, item);
    for (int column = 0; column < m_control.columnCount(); ++column) {
        ApplyColor(row, column);
    }
}

void CValidationDataListCtrl::DeleteAllItems() {
    m_control.clear();
}

void CValidationDataListCtrl::SetTextColor(int row, int column, const QColor& color) {
    m_colors[{row, column}] = color;
    ApplyColor(row, column);
}

void CValidationDataListCtrl::ClearColorMap() {
    m_colors.clear();
    for (int row = 0; row < m_control.topLevelItemCount(); ++row) {
        for (int column = 0; column < m_control.columnCount(); ++column) {
            ApplyColor(row, column);
        }
    }
}

CString CValidationDataListCtrl::FormatValue(double value, int decimals, const CString& suffix) {
    if (value == -1.0) {
        return "NA";
    }
    CString text;
    text.Format("%.*f%s", decimals, value, suffix.GetString());
    return text;
}

void CValidationDataListCtrl::ApplyColor(int row, int column) {
    QTreeWidgetItem* item = m_control.topLevelItem(row);
    if (item == nullptr) {
        return;
    }
    const auto found = m_colors.find({row, column});
    item->setForeground(column, found != m_colors.end() ? found->second : QColor(Qt::black));
}
