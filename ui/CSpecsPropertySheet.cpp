// The specifications sheet and its four pages. Each page lays its template out in dialog
// units: a variant tab control over the whole page with a group box of label/value rows on
// top of it; choosing a tab shows that variant's specification texts in the rows.
#include "ui/CSpecsPropertySheet.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "platform/ui/ModalRun.h"
#include "platform/ui/UiHost.h"
#include "ui/DialogUnits.h"

namespace {

using kxv::ui::DialogUnits;
using VariantMap = CSpecsPropertySheet::VariantMap;

// The property sheet's own tab control and its Cancel button, which serves as "Close".
constexpr const char* kSheetTabId = "12320";
// The object name of the Close button.
constexpr const char* kCloseId = "2";

// Page template geometry, in dialog units.
constexpr int kPageWidth = 212;
// Rows start 13 units below the group box top (40 - 27) and follow every 14 units; labels sit at x
// 27, values at x 98.
constexpr int kPageHeight = 156;
constexpr int kMargin = 7;
constexpr int kGroupLeft = 17;
constexpr int kGroupTop = 27;
constexpr int kFirstRowTop = 40;
constexpr int kRowPitch = 14;
constexpr int kLabelLeft = 27;
constexpr int kLabelWidth = 68;
constexpr int kValueLeft = 98;
constexpr int kValueWidth = 84;

QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

// Widgets are named by their decimal id, which is how SetDlgItemText finds them again.
QString IdName(unsigned id) {
    return QString::number(id);
}

// One row of a page: a label (a static of its own id where the page rewrites it) and the field
// that receives the specification text.
struct Field {
    // A label of id 0 gets no object name, so no SetDlgItemText can reach it.
    unsigned labelId;  // 0: a fixed label
    const char* label;
    unsigned valueId;
};

// A part's specification text through one of its label/value operations.
template <typename Part>
CString SpecText(const Part& part, void (Part::*getter)(CString&, CString&) const) {
    // The getter fills a label and a value text; only the value is kept.
    CString label;
    CString value;
    (part.*getter)(label, value);
    return value;
}

// The base page builds the layout from a Field list and handles tab changes; each subclass
// supplies ShowSpecValues for its part of the set.
class CSpecPage : public QWidget {
public:
    CSpecPage(unsigned templateId, unsigned tabId, const char* group,
              const std::vector<Field>& fields, const VariantMap& variants)
        : m_variants(variants) {
        setObjectName(IdName(templateId));
        const DialogUnits units = kxv::ui::UseDialogFont(*this);
        setFixedSize(units.Size(kPageWidth, kPageHeight));

        // The tab spans the page less a margin on each side: 198 by 142 units.
        m_tab = new QTabWidget(this);
        m_tab->setObjectName(IdName(tabId));
        m_tab->setGeometry(
            units.Rect(kMargin, kMargin, kPageWidth - 2 * kMargin, kPageHeight - 2 * kMargin));

        // Created after the tab control, so they lie on top of its pane.
        auto* box = new QGroupBox(QString::fromUtf8(group), this);
        const int rows = static_cast<int>(fields.size());
        // The box ends 2 units below the last row: for the 7 optics rows, 40 - 27 + 7 * 14 + 2 =
        // 113 units high.
        box->setGeometry(units.Rect(kGroupLeft, kGroupTop, kPageWidth - 2 * kGroupLeft,
                                    kFirstRowTop - kGroupTop + rows * kRowPitch + 2));
        for (int row = 0; row < rows; ++row) {
            const Field& field = fields[row];
            // Row 0 at 40, row 1 at 54, and so on.
            const int top = kFirstRowTop + row * kRowPitch;
            auto* label = new QLabel(QString::fromUtf8(field.label), this);
            if (field.labelId != 0) {
                label->setObjectName(IdName(field.labelId));
            }
            // The label is 8 units high and 2 units lower than the 12-unit value, which keeps its
            // text level with the value's.
            label->setGeometry(units.Rect(kLabelLeft, top + 2, kLabelWidth, 8));
            auto* value = new QLabel(this);
            value->setObjectName(IdName(field.valueId));
            // A read-only value: a sunken panel whose text can be selected and copied but not
            // edited.
            value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setGeometry(units.Rect(kValueLeft, top, kValueWidth, 12));
        }
        // Switching the variant tab rewrites every row from that variant's set.
        connect(m_tab, &QTabWidget::currentChanged, this,
                kxv::ui::Guarded([this] { OnSelchangeTab(); }));
    }

    // A tab per variant in map order, and the first variant's values.
    void OnInitDialog() {
        // Adding the first tab would emit currentChanged; blocked, the values are shown once,
        // below. This step is kept out of the constructor, where the pure virtual ShowSpecValues
        // could not yet reach the subclass.
        const QSignalBlocker quiet(m_tab);
        for (const auto& variant : m_variants) {
            m_tab->addTab(new QWidget, ToQt(variant.first));
        }
        // With no variant the page has no tabs and its value rows stay empty.
        if (!m_variants.empty()) {
            ShowSpecValues(*m_variants.begin()->second);
        }
    }

protected:
    // The set named by the tab the operator chose.
    void OnSelchangeTab() {
        // currentIndex is -1 when the tab control has no tabs.
        const int selected = m_tab->currentIndex();
        if (selected < 0) {
            return;
        }
        // The tab text is the variant's map key, which is how the chosen tab leads back to its
        // set.
        const auto found = m_variants.find(CString(m_tab->tabText(selected).toStdString()));
        if (found != m_variants.end()) {
            ShowSpecValues(*found->second);
        }
    }

    virtual void ShowSpecValues(const CValidationSpecSet& set) = 0;

    void SetDlgItemText(unsigned id, const CString& text) {
        // Only direct children of the page are searched, by the object name built from the id.
        findChild<QLabel*>(IdName(id), Qt::FindDirectChildrenOnly)->setText(ToQt(text));
    }

private:
    // A reference to the sheet's map, which is a member of the sheet, so pages and sheet read the
    // same entries.
    const VariantMap& m_variants;
    QTabWidget* m_tab;
};

// Seven value rows, each filled from one optics getter.
class COpticsSpecPage : public CSpecPage {
public:
    explicit COpticsSpecPage(const VariantMap& variants)
        : CSpecPage(1000, 1125, "Values",
                    {{0, "DD Median:", 1087},
                     {0, "CL1 Median:", 1097},
                     {0, "CL2 Median:", 1102},
                     {0, "RP1 Median:", 1058},
                     {0, "CL1 CV%:", 1065},
                     {0, "CL2 CV%:", 1074},
                     {0, "RP1 CV%:", 1080}},
                    variants) {}

private:
    void ShowSpecValues(const CValidationSpecSet& set) override {
        const COpticsSpecData& optics = *set.GetOpticsSpecData();
        SetDlgItemText(1087, SpecText(optics, &COpticsSpecData::GetDDMedianSpecStr));
        SetDlgItemText(1097, SpecText(optics, &COpticsSpecData::GetCL1MedianSpecStr));
        SetDlgItemText(1102, SpecText(optics, &COpticsSpecData::GetCL2MedianSpecStr));
        SetDlgItemText(1058, SpecText(optics, &COpticsSpecData::GetRP1MedianSpecStr));
        SetDlgItemText(1065, SpecText(optics, &COpticsSpecData::GetCL1PrecentCVSpecStr));
        SetDlgItemText(1074, SpecText(optics, &COpticsSpecData::GetCL2PrecentCVSpecStr));
        SetDlgItemText(1080, SpecText(optics, &COpticsSpecData::GetRP1PrecentCVSpecStr));
    }
};

// Five reporter rows; none of their labels change with the variant.
class CReporterSpecPage : public CSpecPage {
public:
    explicit CReporterSpecPage(const VariantMap& variants)
        : CSpecPage(1013, 1129, "Values",
                    {{0, "Dynamic Range:", 1109},
                     {0, "Slope:", 1112},
                     {0, "Accuracy:", 1117},
                     {0, "Linearity:", 1119},
                     {0, "Threshold:", 1121}},
                    variants) {}

private:
    void ShowSpecValues(const CValidationSpecSet& set) override {
        const CReporterSpecData& reporter = *set.GetReporterSpecData();
        SetDlgItemText(1109, SpecText(reporter, &CReporterSpecData::GetDynamicRangeSpecStrs));
        SetDlgItemText(1112, SpecText(reporter, &CReporterSpecData::GetSlopeRangeSpecStrs));
        SetDlgItemText(1117, SpecText(reporter, &CReporterSpecData::GetAccuracySpecStrs));
        SetDlgItemText(1119, SpecText(reporter, &CReporterSpecData::GetLinearitySpecStr));
        SetDlgItemText(1121, SpecText(reporter, &CReporterSpecData::GetThersholdSpecStrs));
    }
};

// The five bead labels carry ids, so each variant can rewrite them; the DD efficiency label is
// fixed.
class CClassifySpecPage : public CSpecPage {
public:
    explicit CClassifySpecPage(const VariantMap& variants)
        : CSpecPage(1022, 1131, "Values",
                    {{1173, "Bead A", 1086},
                     {1174, "Bead B", 1091},
                     {1175, "Bead C", 1095},
                     {1176, "Bead D", 1100},
                     {1177, "Bead E", 1104},
                     {0, "DD Efficiency:", 1106}},
                    variants) {}

private:
    using BeadGetter = void (CClassifySpecData::*)(CString&, CString&) const;

    void ShowSpecValues(const CValidationSpecSet& set) override {
        const CClassifySpecData& classify = *set.GetClassifySpecData();
        // The label names the bead's region, which belongs to the specification.
        const struct {
            unsigned labelId;
            unsigned valueId;
            BeadGetter getter;
        } beads[] = {{1173, 1086, &CClassifySpecData::GetBeadASpecStr},
                     {1174, 1091, &CClassifySpecData::GetBeadBSpecStr},
                     {1175, 1095, &CClassifySpecData::GetBeadCSpecStr},
                     {1176, 1100, &CClassifySpecData::GetBeadDSpecStr},
                     {1177, 1104, &CClassifySpecData::GetBeadESpecStr}};
        for (const auto& bead : beads) {
            CString label;
            CString value;
            (classify.*bead.getter)(label, value);
            // The label text comes from the set, and the colon is appended here.
            SetDlgItemText(bead.labelId, label + ":");
            SetDlgItemText(bead.valueId, value);
        }
        SetDlgItemText(1106, SpecText(classify, &CClassifySpecData::GetDDEfficiencySpecStr));
    }
};

// A single row, so its group box is titled "Value".
class CFluidicsSpecPage : public CSpecPage {
public:
    explicit CFluidicsSpecPage(const VariantMap& variants)
        : CSpecPage(1027, 1127, "Value", {{0, "Carryover:", 1123}}, variants) {}

private:
    void ShowSpecValues(const CValidationSpecSet& set) override {
        SetDlgItemText(
            1123, SpecText(*set.GetFluidicsSpecData(), &CFluidicsSpecData::GetCarryOverSpecString));
    }
};

}  // namespace

// The name parameter is not used.
CSpecsPropertySheet::CSpecsPropertySheet(const CString& /*name*/, const CValidationSpecSet* low,
                                         const CValidationSpecSet* high, const CString& title,
                                         QWidget* parent, int firstPage)
    : QDialog(parent) {
    // A set without parts (a default-built one) has nothing to show: treat it as not given.
    const std::pair<const CValidationSpecSet*, CValidationSpecType::enumSpecType> given[] = {
        {low, CValidationSpecType::eLow}, {high, CValidationSpecType::eHigh}};
    for (const auto& [set, type] : given) {
        // Only the optics part is checked before a set is taken in.
        if (set != nullptr && set->GetOpticsSpecData() != nullptr) {
            // std::map orders the keys, so the tab order follows the type strings' order, not the
            // low-then-high order of the given array.
            m_variants[CValidationSpecType::GetSpecTypeString(type)] = set;
        }
    }
    setObjectName(QStringLiteral("CSpecsPropertySheet"));
    setWindowTitle(ToQt(title));
    const DialogUnits units = kxv::ui::UseDialogFont(*this);

    // The sheet's own tabs, one per page, each page owned by this tab widget.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(kSheetTabId);
    const struct {
        CSpecPage* page;
        const char* caption;
    } pages[] = {{new COpticsSpecPage(m_variants), "Optics"},
                 {new CReporterSpecPage(m_variants), "Reporter"},
                 {new CClassifySpecPage(m_variants), "Classification"},
                 {new CFluidicsSpecPage(m_variants), "Fluidics"}};
    // Each page is initialised after being added, so it already has its parent when its tabs and
    // values are filled.
    for (const auto& entry : pages) {
        m_pages->addTab(entry.page, QString::fromUtf8(entry.caption));
        entry.page->OnInitDialog();
    }
    // An index that names no page leaves the first added page, Optics, current.
    m_pages->setCurrentIndex(firstPage);

    // No OK, Apply or Help: the sheet only shows, so its one button closes it.
    auto* buttons = new QDialogButtonBox(this);
    // RejectRole routes the click to rejected(), which closes the dialog as rejected.
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(kCloseId);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(units.X(4), units.Y(4), units.X(4), units.Y(4));
    layout->setSpacing(units.Y(4));
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    // SetFixedSize sizes the dialog to the fixed-size pages plus the button row; the sheet cannot
    // be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CSpecsPropertySheet::~CSpecsPropertySheet() = default;

// The dialog only shows specifications, so the result reports only how it was closed.
int CSpecsPropertySheet::DoModal() {
    return kxv::ui::DoModal(*this);
}
