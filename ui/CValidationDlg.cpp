// The validation selection dialog, laid out in dialog units. Its controls are created in the
// template's order, which is also their tab order; the OK checks run in the order the operator
// has to put things right: user name, a control number at all, then its expiration.
#include "ui/CValidationDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <memory>
#include <type_traits>
#include <vector>

#include "datamanager/CKXVDataManager.h"
#include "input/CKXValidationInputInfo.h"
#include "platform/resources/ResourceIds.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/CKaxUtility.h"
#include "ui/CAddControlNumbersDlg.h"
#include "ui/CSpecsPropertySheet.h"
#include "ui/DialogUnits.h"

namespace {

using kxv::ui::DialogUnits;

// The dialog's fixed size in dialog units. With base units of 6 across and 13 down, X(295) =
// (295*6+2)/4 = 443 pixels and Y(260) = (260*13+4)/8 = 423 pixels.
constexpr int kWidth = 295;
constexpr int kHeight = 260;
// Passed to QLineEdit::setMaxLength, so typed or pasted text beyond 256 characters is cut off by
// the edit itself.
constexpr int kUserNameLimit = 256;
constexpr int kShowSpecsIconSize = 22;
// The topic that the Help button hands to kxv::ui::RequestHelp.
constexpr unsigned kHelpTopic = 209;

// CString's std::string is handed to QString::fromStdString, which reads it as UTF-8; FromQt below
// converts back through the same encoding.
QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

CString FromQt(const QString& text) {
    return CString(text.toStdString());
}

// Places a control at its template position; a label or button text wider than the template
// allowed for (the desktop font is not the template's) widens the control rather than being
// cut.
template <typename Widget>
Widget* Place(Widget* widget, const char* id, const QRect& where) {
    // Group boxes and static labels pass nullptr and keep an empty object name; the other controls
    // are named by their id strings, such as "53".
    if (id != nullptr) {
        widget->setObjectName(id);
    }
    widget->setGeometry(where);
    // This is decided at compile time, so only buttons and labels can grow. Line edits, combo
    // boxes and group boxes always keep the template width.
    constexpr bool hasText =
        std::is_base_of_v<QAbstractButton, Widget> || std::is_base_of_v<QLabel, Widget>;
    // The control grows to the right from its template position and keeps the template height.
    if (hasText && widget->sizeHint().width() > where.width()) {
        widget->resize(widget->sizeHint().width(), where.height());
    }
    return widget;
}

// With autoDefault off, a focused button does not take over Enter, so Enter always goes to the one
// button marked default (OK).
QPushButton* MakeButton(QWidget* parent, const char* id, const char* text, const QRect& where) {
    auto* button = Place(new QPushButton(QString::fromUtf8(text), parent), id, where);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Both pointers are dereferenced while the constructor runs (OnInitDialog and
// FillControlNumberList), so neither may be null.
CValidationDlg::CValidationDlg(CKXVDataManager* dataManager,
                               const CKXValidationInputInfo* inputInfo, QWidget* parent)
    : QDialog(parent), m_dataManager(dataManager), m_inputInfo(inputInfo) {
    setObjectName(QStringLiteral("CValidationDlg"));
    setWindowTitle(QStringLiteral("Validation"));
    // The font is set before any child is created, so every child inherits it and Place measures
    // each sizeHint in the dialog font.
    const DialogUnits units = kxv::ui::UseDialogFont(*this);
    setFixedSize(units.Size(kWidth, kHeight));

    Place(new QGroupBox(QStringLiteral("User Name"), this), nullptr, units.Rect(7, 7, 113, 40));
    m_userNameEdit = Place(new QLineEdit(this), "53", units.Rect(14, 22, 96, 14));
    m_userNameEdit->setMaxLength(kUserNameLimit);

    Place(new QGroupBox(QStringLiteral("Last CAL2 Calibration"), this), nullptr,
          units.Rect(131, 7, 154, 40));
    Place(new QLabel(QStringLiteral("Date & Time:"), this), nullptr, units.Rect(139, 20, 42, 8));
    m_cal2DateTime =
        Place(new QLabel(QStringLiteral("Not Found"), this), "1113", units.Rect(188, 20, 81, 8));
    m_highRP1TargetCheck = Place(new QCheckBox(QStringLiteral("Use High RP1 Target"), this), "1180",
                                 units.Rect(187, 34, 84, 10));

    Place(new QGroupBox(QStringLiteral("Control Number"), this), nullptr,
          units.Rect(7, 56, 277, 82));
    // The combo box does not go through Place, because its template rectangle gives the height of
    // the dropped list, not of the closed box.
    m_controlNumberCombo = new QComboBox(this);
    m_controlNumberCombo->setObjectName(QStringLiteral("55"));
    // The template's height is the dropped list's; the closed box takes the style's height.
    const QRect comboArea = units.Rect(14, 70, 96, 84);
    m_controlNumberCombo->setGeometry(comboArea.x(), comboArea.y(), comboArea.width(),
                                      m_controlNumberCombo->sizeHint().height());
    // The dropped list shows as many rows as fit in the template height, and at least one. With
    // base unit 13 down, Y(84) = 137 pixels; a 13-pixel line gives 137/13 = 10 rows.
    m_controlNumberCombo->setMaxVisibleItems(
        qMax(1, comboArea.height() / m_controlNumberCombo->fontMetrics().height()));
    m_addRemoveButton = MakeButton(this, "104", "Add/Remove...", units.Rect(139, 70, 95, 16));
    Place(new QLabel(QStringLiteral("Expiration Date:"), this), nullptr, units.Rect(59, 87, 51, 8));
    // This stays empty until RefreshExpirationDate fills it from the selected control number.
    m_expirationDate = Place(new QLabel(this), "1107", units.Rect(59, 97, 51, 12));
    m_expirationDate->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_showSpecsButton =
        MakeButton(this, "58", "Show Specifications...", units.Rect(139, 93, 96, 16));
    Place(
        new QLabel(QStringLiteral("Note: The Control Number is located on the Validation Kit box."),
                   this),
        nullptr, units.Rect(16, 121, 257, 8));

    Place(new QGroupBox(QStringLiteral("Validation Type"), this), nullptr,
          units.Rect(7, 146, 277, 86));
    m_allRadio = Place(
        new QRadioButton(QStringLiteral("&All  ( Optics + Fluidics + Reporter + Classify )"), this),
        "67", units.Rect(13, 159, 153, 10));
    m_opticsRadio =
        Place(new QRadioButton(QStringLiteral("&Optics"), this), "61", units.Rect(13, 174, 36, 10));
    m_fluidicsRadio = Place(new QRadioButton(QStringLiteral("&Fluidics"), this), "1023",
                            units.Rect(13, 188, 39, 10));
    m_reporterRadio = Place(new QRadioButton(QStringLiteral("&Reporter"), this), "63",
                            units.Rect(13, 202, 43, 10));
    m_classifyRadio = Place(new QRadioButton(QStringLiteral("&Classify"), this), "65",
                            units.Rect(13, 215, 39, 10));

    QPushButton* help = MakeButton(this, "3", "Help", units.Rect(119, 239, 50, 14));
    QPushButton* ok = MakeButton(this, "1", "OK", units.Rect(178, 239, 50, 14));
    // Enter runs the OK checks, since no button takes the default through autoDefault.
    ok->setDefault(true);
    QPushButton* cancel = MakeButton(this, "2", "Cancel", units.Rect(234, 239, 50, 14));

    connect(m_showSpecsButton, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedShowSpecs(); }));
    connect(m_addRemoveButton, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedAddRemove(); }));
    // Only the operator's picks: the list's own filling refreshes the date itself.
    connect(m_controlNumberCombo, qOverload<int>(&QComboBox::activated), this,
            kxv::ui::Guarded([this] { OnCbnSelchangeControlNumber(); }));
    connect(help, &QPushButton::clicked, this, kxv::ui::Guarded([this] { OnBnClickedHelp(); }));
    connect(ok, &QPushButton::clicked, this, kxv::ui::Guarded([this] { OnOK(); }));
    // Cancel skips every check and every assignment, so the values kept for the getters stay as
    // the last OK left them.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // This runs after the connections are made. The list is filled by code, which does not emit
    // activated, so the expiration date is refreshed inside FillControlNumberList instead.
    OnInitDialog();
}

CValidationDlg::~CValidationDlg() = default;

int CValidationDlg::DoModal() {
    return kxv::ui::DoModal(*this);
}

// While the dialog is shown this reads the radios. The reporter radio itself is never consulted:
// with none of the four listed radios checked, the result is eSelReporter. For example, ticking
// Classify gives eSelClassify (2).
long CValidationDlg::GetValidationType() {
    // Once the dialog is hidden, after accept or reject, the value stored by the last read is
    // returned unchanged.
    if (!isVisible()) {
        return m_validationType;
    }
    // Reporter is what remains when none of the others is ticked.
    const std::pair<const QRadioButton*, long> order[] = {{m_allRadio, eSelAll},
                                                          {m_opticsRadio, eSelOptics},
                                                          {m_classifyRadio, eSelClassify},
                                                          {m_fluidicsRadio, eSelFluidics}};
    m_validationType = eSelReporter;
    for (const auto& [radio, type] : order) {
        if (radio->isChecked()) {
            m_validationType = type;
            break;
        }
    }
    return m_validationType;
}

// After the dialog closes, this returns what OnOK stored. If OK never got that far, it returns an
// empty CString.
CString CValidationDlg::GetUserName() const {
    return isVisible() ? FromQt(m_userNameEdit->text()) : m_userName;
}

CString CValidationDlg::GetControlNumber() const {
    // currentIndex is -1 only when the list is empty. In that case the kept value is returned,
    // which is empty unless an earlier OK stored one.
    if (isVisible() && m_controlNumberCombo->currentIndex() >= 0) {
        return FromQt(m_controlNumberCombo->currentText());
    }
    return m_controlNumber;
}

void CValidationDlg::OnInitDialog() {
    // All is the starting selection on each construction. It matches the eSelAll default of
    // m_validationType.
    m_allRadio->setChecked(true);
    FillControlNumberList();
    // With CFR enabled, the name supplied by the input info cannot be edited here.
    m_userNameEdit->setReadOnly(m_inputInfo->IsCFREnabled());
    m_userNameEdit->setText(ToQt(m_inputInfo->GetUserName()));
    // A null pointer means no previous CAL2 is known, and the label keeps its "Not Found" text.
    if (const COleDateTime* cal2 = m_inputInfo->GetPrevCAL2DateTime()) {
        m_cal2DateTime->setText(
            ToQt(cal2->Format(CKaxUtility::GetUniversalDateTimeDisplayFormat())));
    }
    m_showSpecsButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_showSpecsButton->setIconSize(QSize(kShowSpecsIconSize, kShowSpecsIconSize));
}

// Rebuilds the list from the data manager and lists only the records in the active state. Then it
// selects the number last used on this machine, or the first item if that number is absent. For
// example, records A (active), B (inactive) and C (active) with C last used give the list [A, C]
// with index 1 selected.
void CValidationDlg::FillControlNumberList() {
    std::vector<CKXControlNumberData> records;
    m_dataManager->GetAllNewControlNumbersData(records);
    // The list is cleared before the empty check, so an empty result after Add/Remove also empties
    // the list.
    m_controlNumberCombo->clear();
    if (records.empty()) {
        return;
    }
    for (const CKXControlNumberData& record : records) {
        if (record.GetState() == CKXControlNumberData::eStateActive) {
            m_controlNumberCombo->addItem(ToQt(record.GetControlNumber()));
        }
    }
    CString lastUsed;
    m_dataManager->GetLastActiveControlKitIDUsedOnThisMachine(lastUsed,
                                                              m_inputInfo->GetSerialNumber());
    // The count can be zero even when records exist, if none of them is active. In that case
    // nothing is selected and the expiration label is left as it was.
    if (m_controlNumberCombo->count() > 0) {
        // An empty last-used id skips findText; a miss from findText also falls back to the first
        // item.
        const int found = lastUsed.IsEmpty() ? -1 : m_controlNumberCombo->findText(ToQt(lastUsed));
        m_controlNumberCombo->setCurrentIndex(found < 0 ? 0 : found);
        RefreshExpirationDate();
    }
}

// Looks the record up by the combo box's current text. A default date-time expiration means no
// date is known, and the label shows "NA".
void CValidationDlg::RefreshExpirationDate() {
    CKXControlNumberData record;
    m_dataManager->GetControlNumberData(FromQt(m_controlNumberCombo->currentText()), record);
    const COleDateTime& expiration = record.GetExpirationDateTime();
    m_expirationDate->setText(
        expiration == CKaxUtility::GetDefaultDateTime()
            ? QStringLiteral("NA")
            : ToQt(expiration.Format(CKaxUtility::GetUniversalDateDisplayFormat())));
}

// Reached only through the activated signal, which fires on the operator's picks, not on changes
// made in code.
void CValidationDlg::OnCbnSelchangeControlNumber() {
    RefreshExpirationDate();
}

// The list is refilled only if the Add/Remove dialog is accepted. The refill selects the last-used
// or first number again, not the operator's earlier pick.
void CValidationDlg::OnBnClickedAddRemove() {
    CAddControlNumbersDlg dialog(m_dataManager, this);
    if (dialog.DoModal() == QDialog::Accepted) {
        FillControlNumberList();
    }
}

void CValidationDlg::OnBnClickedShowSpecs() {
    const CString controlNumber = GetControlNumber();
    // Nothing is selected and no number is kept, so there is no specification to look up.
    if (controlNumber.IsEmpty()) {
        return;
    }
    CKXControlNumberData record;
    m_dataManager->GetControlNumberData(controlNumber, record);
    CValidationSpecSet* low = nullptr;
    CValidationSpecSet* high = nullptr;
    // The data manager hands back both spec sets through the out-parameters; the two unique_ptrs
    // below take ownership of them.
    m_dataManager->GetSpecificationData(record.GetSpecification(), low, high);
    const std::unique_ptr<CValidationSpecSet> ownedLow(low);
    const std::unique_ptr<CValidationSpecSet> ownedHigh(high);
    CString title;
    title.Format("Specification for Control number %s", controlNumber.GetString());
    // The sheet is declared after the owning pointers, so it is destroyed first and the spec sets
    // outlive it.
    CSpecsPropertySheet sheet(record.GetSpecification(), low, high, title, this);
    sheet.DoModal();
}

void CValidationDlg::OnBnClickedHelp() {
    kxv::ui::RequestHelp(kHelpTopic);
}

// The checks run in order, and each failure returns without closing. Focus moves to the control
// that fixes the problem.
void CValidationDlg::OnOK() {
    // The name is stored before it is validated, so a failed later check still leaves the new name
    // kept.
    m_userName = FromQt(m_userNameEdit->text());
    if (m_userName.IsEmpty()) {
        kxv::ui::ShowMessage(IDS_ENTER_USER_NAME);
        m_userNameEdit->setFocus();
        return;
    }
    // Add/Remove is the only way to get an active number into the list, so the focus goes there.
    if (m_controlNumberCombo->count() == 0) {
        kxv::ui::ShowMessage(IDS_SELECT_CONTROL_NUMBER);
        m_addRemoveButton->setFocus();
        return;
    }
    m_controlNumber = GetControlNumber();
    CKXControlNumberData record;
    m_dataManager->GetControlNumberData(m_controlNumber, record);
    const COleDateTime& expiration = record.GetExpirationDateTime();
    // An unknown expiration (the default date-time) is treated like a failed expiration check.
    // Both lead to the same Yes/No question, with No as the default answer.
    if (expiration == CKaxUtility::GetDefaultDateTime() ||
        !CKaxUtility::IsExpirationDateOK(expiration)) {
        const kxv::ui::Answer answer =
            kxv::ui::ShowMessage(IDS_CONTROL_EXPIRED_CONTINUE, kxv::ui::Buttons::YesNo,
                                 kxv::ui::Icon::Error, kxv::ui::Answer::No);
        if (answer != kxv::ui::Answer::Yes) {
            m_controlNumberCombo->setFocus();
            return;
        }
    }
    // This is called while the dialog is still visible, so it reads the radios and stores the type
    // before accept() hides the dialog. The getters depend on that.
    GetValidationType();
    m_useHighRP1Target = m_highRP1TargetCheck->isChecked();
    // All kept values are set by this point. After accept() hides the dialog, every getter returns
    // them.
    accept();
}
