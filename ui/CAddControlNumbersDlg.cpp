// The Add/Remove control numbers dialog, laid out in dialog units: the Available list on the
// left, the Selected list on the right, the move buttons between them, OK and Cancel below.
#include "ui/CAddControlNumbersDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "datamanager/CKXVDataManager.h"
#include "platform/resources/ResourceIds.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/UiHost.h"
#include "ui/DialogUnits.h"

namespace {

using kxv::ui::DialogUnits;

// Dialog size in dialog units, converted to pixels through the dialog font in the constructor.
constexpr int kWidth = 341;
constexpr int kHeight = 113;

// The CString is carried over through its std::string text.
QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

// Each list is a flat, single-column tree: no root decoration and no expanding. Extended selection
// lets the operator move several rows in one click, and the object name is the numeric control id.
QTreeWidget* MakeList(QWidget* parent, const char* id, const QRect& where) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(id);
    list->setGeometry(where);
    list->setColumnCount(1);
    list->setHeaderLabels({QStringLiteral("Control Number")});
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    return list;
}

// autoDefault is off, so a focused move button never becomes the default and Enter still reaches
// OK.
QPushButton* MakeButton(QWidget* parent, const char* id, const char* text, const QRect& where) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(id);
    button->setGeometry(where);
    button->setAutoDefault(false);
    return button;
}

// The new row holds only the text, so the UserRole index set in OnInitDialog does not travel with
// a moved row.
void AppendRow(QTreeWidget& list, const QString& text) {
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
}

// Moves every selected row, first selected first, to the end of the other list; only the
// text goes along.
void MoveSelectedRows(QTreeWidget& from, QTreeWidget& to) {
    // After each take the rows below shift up, so the search starts again from the top until no
    // selected row is left.
    for (;;) {
        int first = -1;
        for (int row = 0; row < from.topLevelItemCount(); ++row) {
            if (from.topLevelItem(row)->isSelected()) {
                first = row;
                break;
            }
        }
        if (first < 0) {
            return;
        }
        // takeTopLevelItem hands ownership to the caller, so the unique_ptr deletes the item once
        // its text has been copied across.
        const std::unique_ptr<QTreeWidgetItem> item(from.takeTopLevelItem(first));
        AppendRow(to, item->text(0));
    }
}

// The texts are appended in list order; clear() then deletes the originals and leaves the source
// list empty.
void MoveAllRows(QTreeWidget& from, QTreeWidget& to) {
    for (int row = 0; row < from.topLevelItemCount(); ++row) {
        AppendRow(to, from.topLevelItem(row)->text(0));
    }
    from.clear();
}

bool HasSelectedRow(const QTreeWidget& list) {
    return !list.selectionModel()->selectedRows().isEmpty();
}

// A row of one list taken by the operator leaves the other list without a selection, so the
// move buttons always speak of one list.
void DeselectOtherOnPick(QTreeWidget& list, QTreeWidget& other) {
    // Only a non-empty new selection clears the other list, so clearing that list, which emits an
    // empty change there, does not bounce back.
    QObject::connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, &list,
                     [&other](const QItemSelection& selected) {
                         if (!selected.isEmpty()) {
                             other.clearSelection();
                         }
                     });
    // A new current row also clears the other list, even when the selection itself did not change.
    QObject::connect(list.selectionModel(), &QItemSelectionModel::currentChanged, &list,
                     [&other](const QModelIndex& current) {
                         if (current.isValid()) {
                             other.clearSelection();
                         }
                     });
}

}  // namespace

// Widgets are created, then the signals are connected, and only then is the data loaded, so every
// handler finds both lists and all four buttons in place.
CAddControlNumbersDlg::CAddControlNumbersDlg(CKXVDataManager* dataManager, QWidget* parent)
    : QDialog(parent), m_dataManager(dataManager) {
    setObjectName(QStringLiteral("CAddControlNumbersDlg"));
    setWindowTitle(QStringLiteral("Add/Remove Control Numbers"));
    const DialogUnits units = kxv::ui::UseDialogFont(*this);
    setFixedSize(units.Size(kWidth, kHeight));

    (new QLabel(QStringLiteral("Available List"), this))->setGeometry(units.Rect(7, 7, 128, 9));
    m_availableList = MakeList(this, "1116", units.Rect(7, 18, 128, 68));
    m_add = MakeButton(this, "1008", "Add>>", units.Rect(143, 20, 55, 14));
    m_remove = MakeButton(this, "1012", "<<Remove", units.Rect(143, 37, 55, 14));
    m_addAll = MakeButton(this, "1015", "Add All>>", units.Rect(143, 54, 55, 14));
    m_removeAll = MakeButton(this, "1021", "<<Remove All", units.Rect(143, 71, 55, 14));
    (new QLabel(QStringLiteral("Selected List"), this))->setGeometry(units.Rect(206, 7, 128, 9));
    m_selectedList = MakeList(this, "1069", units.Rect(206, 18, 128, 68));
    // As the default button, OK takes Enter and runs OnOK with its checks.
    QPushButton* ok = MakeButton(this, "1", "OK", units.Rect(230, 92, 50, 14));
    ok->setDefault(true);
    QPushButton* cancel = MakeButton(this, "2", "Cancel", units.Rect(284, 92, 50, 14));

    connect(m_add, &QPushButton::clicked, this, kxv::ui::Guarded([this] { OnBnClickedAdd(); }));
    connect(m_remove, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedRemove(); }));
    connect(m_addAll, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedAddAll(); }));
    connect(m_removeAll, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedRemoveAll(); }));
    connect(m_availableList, &QTreeWidget::itemDoubleClicked, this,
            kxv::ui::Guarded([this] { OnBnClickedAdd(); }));
    connect(m_selectedList, &QTreeWidget::itemDoubleClicked, this,
            kxv::ui::Guarded([this] { OnBnClickedRemove(); }));
    connect(ok, &QPushButton::clicked, this, kxv::ui::Guarded([this] { OnOK(); }));
    // Cancel rejects at once, so no state is written.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Wired both ways, so a pick in either list clears the selection in the other.
    DeselectOtherOnPick(*m_availableList, *m_selectedList);
    DeselectOtherOnPick(*m_selectedList, *m_availableList);
    // Any selection change in either list re-evaluates which move buttons are enabled.
    for (QTreeWidget* list : {m_availableList, m_selectedList}) {
        connect(list, &QTreeWidget::itemSelectionChanged, this,
                kxv::ui::Guarded([this] { UpdateButtons(); }));
    }
    // Last in the constructor, because UpdateButtons reads all four buttons and both lists.
    OnInitDialog();
}

CAddControlNumbersDlg::~CAddControlNumbersDlg() = default;

int CAddControlNumbersDlg::DoModal() {
    return kxv::ui::DoModal(*this);
}

// The data manager fills m_controlNumbers with every control number. Active ones start in Selected
// and all others in Available.
void CAddControlNumbersDlg::OnInitDialog() {
    m_dataManager->GetAllNewControlNumbersData(m_controlNumbers);
    int availableRows = 0;
    int selectedRows = 0;
    for (const CKXControlNumberData& data : m_controlNumbers) {
        const bool active = data.GetState() == CKXControlNumberData::eStateActive;
        auto* item = new QTreeWidgetItem(QStringList{ToQt(data.GetControlNumber())});
        // Each row stores its running index within its own list: states active, inactive, active
        // give Selected rows 0 and 1 and Available row 0.
        item->setData(0, Qt::UserRole, active ? selectedRows++ : availableRows++);
        (active ? m_selectedList : m_availableList)->addTopLevelItem(item);
    }
    UpdateButtons();
}

// Single moves need a selected row in their source list; the All moves need only a non-empty one.
void CAddControlNumbersDlg::UpdateButtons() {
    m_add->setEnabled(HasSelectedRow(*m_availableList));
    m_remove->setEnabled(HasSelectedRow(*m_selectedList));
    m_addAll->setEnabled(m_availableList->topLevelItemCount() > 0);
    m_removeAll->setEnabled(m_selectedList->topLevelItemCount() > 0);
}

void CAddControlNumbersDlg::OnBnClickedAdd() {
    MoveSelectedRows(*m_availableList, *m_selectedList);
    UpdateButtons();
}

void CAddControlNumbersDlg::OnBnClickedRemove() {
    MoveSelectedRows(*m_selectedList, *m_availableList);
    UpdateButtons();
}

void CAddControlNumbersDlg::OnBnClickedAddAll() {
    MoveAllRows(*m_availableList, *m_selectedList);
    UpdateButtons();
}

void CAddControlNumbersDlg::OnBnClickedRemoveAll() {
    MoveAllRows(*m_selectedList, *m_availableList);
    UpdateButtons();
}

void CAddControlNumbersDlg::OnOK() {
    // An empty Selected list is refused only while something is available. With no control numbers
    // at all, OK goes on and accepts.
    if (m_selectedList->topLevelItemCount() == 0 && m_availableList->topLevelItemCount() > 0) {
        kxv::ui::ShowMessage(IDS_AT_LEAST_ONE_CONTROL_NUMBER);
        return;
    }
    // Control numbers are keys that differ in letter case too, so the match is exact: a
    // case-blind search would activate "ab1" along with a selected "AB1".
    for (CKXControlNumberData& data : m_controlNumbers) {
        const bool selected = !m_selectedList
                                   ->findItems(ToQt(data.GetControlNumber()),
                                               Qt::MatchExactly | Qt::MatchCaseSensitive, 0)
                                   .isEmpty();
        data.SetState(selected ? CKXControlNumberData::eStateActive
                               : CKXControlNumberData::eStateInactive);
    }
    // With no control numbers the data manager is not called at all.
    if (!m_controlNumbers.empty()) {
        try {
            // Only Refused is caught here; any other exception leaves OnOK without accepting.
            m_dataManager->ChangeControlNumberStates(m_controlNumbers);
        } catch (const kxv::accounts::Refused& refused) {
            // Not this user's change to make: the states stay as they are, and so does the dialog.
            kxv::ui::ShowMessage(CString(refused.what()));
            return;
        }
    }
    // Reached only after the states were written, or when there was nothing to write.
    accept();
}
