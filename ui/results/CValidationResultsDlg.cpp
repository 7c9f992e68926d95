// The validation results dialog and its four lists. The controls lie over the tab control,
// as in the template, and serve every tab: showing a page relabels them and attaches a new list
// of the page's kind to the one list control.
#include "ui/results/CValidationResultsDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <type_traits>
#include <vector>

#include "input/CValidationInput.h"
#include "platform/resources/ResourceIds.h"
#include "platform/resources/StringTable.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/UiHost.h"
#include "platform/utility/Settings.h"
#include "reports/CExcelValidationRptGenerator.h"
#include "stores/CClassifyDisplayResult.h"
#include "stores/CFluidicsDisplayResult.h"
#include "stores/COpticsDisplayResult.h"
#include "stores/CReporterDisplayResult.h"
#include "ui/DialogUnits.h"
#include "ui/results/CValidationDataListCtrl.h"
#include "validators/Criteria.h"

namespace {

using kxv::ui::DialogUnits;

// The dialog's fixed size in dialog units. SetSignatureLines adds to the height when signatures
// are shown.
constexpr int kWidth = 265;
constexpr int kHeight = 242;
constexpr int kReportIconSize = 22;

// Validation types, numbered as the validation manager numbers its selection.
enum : long { eSelOptics = 0, eSelReporter = 1, eSelClassify = 2, eSelFluidics = 3, eSelAll = 4 };

// The two trailing spaces are part of each label. OnSelchangeTab finds the page by comparing the
// tab text with these exact strings, so AddPage and that comparison must use the same constant.
constexpr const char* kOpticsLabel = "Optics  ";
constexpr const char* kReporterLabel = "Reporter  ";
constexpr const char* kClassifyLabel = "Classify  ";
constexpr const char* kFluidicsLabel = "Fluidics  ";

const QColor kOutOfSpec(255, 0, 0);

QString ToQt(const CString& text) {
    return QString::fromStdString(text.str());
}

// Places a control at its template position; a text wider than the template allowed for (the
// desktop font is not the template's) widens the control rather than being cut.
template <typename Widget>
Widget* Place(Widget* widget, const char* id, const QRect& where) {
    // Unnamed labels pass nullptr and keep an empty object name.
    if (id != nullptr) {
        widget->setObjectName(id);
    }
    widget->setGeometry(where);
    // Only buttons and labels can widen. The tab widget and the list control keep their template
    // width.
    constexpr bool hasText =
        std::is_base_of_v<QAbstractButton, Widget> || std::is_base_of_v<QLabel, Widget>;
    if (hasText && widget->sizeHint().width() > where.width()) {
        widget->resize(widget->sizeHint().width(), where.height());
    }
    return widget;
}

// The specification text of one parameter, through one of the label/value operations.
template <typename Spec>
std::pair<CString, CString> SpecTexts(const Spec& spec,
                                      void (Spec::*getter)(CString&, CString&) const) {
    // The getter fills both strings through out-parameters. The first becomes the row's first
    // column and the second the specification column.
    std::pair<CString, CString> texts;
    (spec.*getter)(texts.first, texts.second);
    return texts;
}

// Loads each header from the module's string table, in the order the ids are given.
std::vector<CString> Headers(std::initializer_list<unsigned> ids) {
    std::vector<CString> headers;
    for (const unsigned id : ids) {
        headers.push_back(LoadModuleString(id));
    }
    return headers;
}

// What the four measured-value lists share: one row per parameter, its value red when it is
// outside the specification and was measured.
class CMeasuredValueList : public CValidationDataListCtrl {
public:
    using CValidationDataListCtrl::CValidationDataListCtrl;

protected:
    // The colours are cleared after the items are deleted. Without that, AddRow's ApplyColor would
    // paint the new rows with the previous fill's colours at the same positions.
    void Begin(unsigned firstHeader) {
        DeleteAllItems();
        SetColumns(Headers({firstHeader, IDS_COLUMN_SPECIFICATION, IDS_COLUMN_MEASURED_VALUE}));
        ClearColorMap();
        // The rows are appended in order, so the counter always equals the number of top-level
        // items.
        m_rows = 0;
    }

    // exact: the value before it was formatted for the list, kept with the cell for readers
    // of the list that must not round (the terminal's copy of the dialog).
    // A value out of specification is never rounded onto the limit it fails.
    void AddMeasuredRow(const std::pair<CString, CString>& spec, CString value, bool withinSpec,
                        double exact) {
        // A "NA" value was not measured, so it is left as text and never coloured.
        if (!withinSpec && value != "NA") {
            // The GetLength check keeps back() from being called on an empty string.
            const bool percent = value.GetLength() > 0 && value.str().back() == '%';
            // A trailing percent sign is removed before the text goes to JudgedText and put back
            // afterwards. For example, "12.5%" is passed as "12.5" and the "%" is then appended to
            // what JudgedText returns.
            const std::string shown = value.str().substr(0, value.str().size() - (percent ? 1 : 0));
            value = CString(kxv::criteria::JudgedText(exact, shown, false).c_str());
            if (percent) {
                value += "%";
            }
        }
        const int row = m_rows++;
        AddRow(row, {spec.first, spec.second, value});
        // The row must exist here. AddRow always gets three texts, and row equals the item count,
        // so the clamped insert lands at exactly this index.
        Control().topLevelItem(row)->setData(2, kExactValueRole, exact);
        if (!withinSpec && value != "NA") {
            SetTextColor(row, 2, kOutOfSpec);
        }
    }

    // A row for each criterion keep accepts, read from the validator and judged by it, with the
    // list's own decimals and suffix.
    template <typename Criterion, typename Validator, typename Keep>
    void AddCriteriaRows(const std::vector<Criterion>& criteria, const Validator& validator,
                         Keep keep, int decimals, const CString& suffix) {
        // For each criterion, keep filters by its key. The value is read through c.value,
        // formatted with the given decimals and suffix, and judged by calling c.verdict on the
        // validator.
        for (const Criterion& c : criteria) {
            if (keep(std::string(c.key))) {
                const double value = c.value(validator);
                AddMeasuredRow(SpecTexts(validator.GetValidationSpecSet(), c.texts),
                               FormatValue(value, decimals, suffix), (validator.*c.verdict)(),
                               value);
            }
        }
    }

private:
    int m_rows = 0;
};

class COpticsDataListCtrl : public CMeasuredValueList {
public:
    using CMeasuredValueList::CMeasuredValueList;

    // The optics rows take their decimals from the spec, per criterion, and have no suffix.
    void FillOpticsList(const COpticsDisplayResult& result) {
        using S = COpticsSpecData;
        const S& spec = result.GetValidationSpecSet();
        const COptValidator& validator = result.GetValidator();
        Begin(IDS_COLUMN_PARAMETER);
        for (const kxv::criteria::OpticsCriterion& c : kxv::criteria::OpticsCriteria()) {
            const double value = c.value(validator);
            AddMeasuredRow(SpecTexts(spec, c.texts), FormatValue(value, c.decimals(spec)),
                           (validator.*c.verdict)(), value);
        }
    }
};

class CReporterDataListCtrl : public CMeasuredValueList {
public:
    using CMeasuredValueList::CMeasuredValueList;

    // The shown text comes from the result's GetFigureString, not from FormatValue. The red colour
    // and the exact value come from the stored figure.
    void FillCalculatedList(const CReporterDisplayResult& result) {
        const CReporterSpecData& spec = result.GetValidationSpecSet();
        Begin(IDS_COLUMN_PARAMETER);
        for (const kxv::criteria::ReporterCriterion* c : kxv::criteria::ReporterListCriteria()) {
            // A stored sensitivity is still listed under the threshold's texts.
            const CReporterResults::Figure& figure = result.GetStoredFigure(*c);
            AddMeasuredRow(SpecTexts(spec, c->texts), result.GetFigureString(*c), figure.withinSpec,
                           figure.value);
        }
    }

    // The wells' medians as measured; nothing is judged here, so nothing is red.
    void FillRawValuesList(const CReporterDisplayResult& result) {
        // This skips Begin: the list has only two columns and nothing is judged. m_rows is neither
        // used nor reset here.
        DeleteAllItems();
        SetColumns(Headers({IDS_COLUMN_BEAD, IDS_COLUMN_MEDIAN_CHANNEL}));
        ClearColorMap();
        const std::vector<double>& medians = result.GetMedianValues();
        // Well 0 is labelled "Blank" and the others by their index. For example, three medians
        // give the rows "Blank", "1" and "2", each with zero decimals, or "NA" for -1.
        for (std::size_t well = 0; well < medians.size(); ++well) {
            CString bead;
            if (well == 0) {
                bead = "Blank";
            } else {
                bead.Format("%d", static_cast<int>(well));
            }
            AddRow(static_cast<int>(well), {bead, FormatValue(medians[well], 0)});
        }
    }
};

class CClassifyListCtrl : public CMeasuredValueList {
public:
    using CMeasuredValueList::CMeasuredValueList;

    void FillRegionList(const CClassifyDisplayResult& result) {
        // Begin runs before the validity check, so an invalid run still shows the headers with an
        // empty list.
        Begin(IDS_COLUMN_REGION);
        const CClassifyRunInfo& run = result.GetClassifyRunInfo();
        // Without its five regions the run has no bead to list.
        if (!run.IsValid()) {
            return;
        }
        AddCriteriaRows(kxv::criteria::ClassifyCriteria(), result.GetValidator(), IsBead, 1, "%");
    }

    // Lists exactly the criteria that FillRegionList leaves out: those whose key is not a bead
    // key.
    void FillDDEfficiencyList(const CClassifyDisplayResult& result) {
        Begin(IDS_COLUMN_PARAMETER);
        AddCriteriaRows(
            kxv::criteria::ClassifyCriteria(), result.GetValidator(),
            [](const std::string& key) { return !IsBead(key); }, 1, "%");
    }

private:
    // rfind from position 0 returns 0 only when the key starts with the prefix, so this is a
    // prefix test.
    static bool IsBead(const std::string& key) { return key.rfind("classify.bead_", 0) == 0; }
};

class CFluidicsDataListCtrl : public CMeasuredValueList {
public:
    using CMeasuredValueList::CMeasuredValueList;

    // Every fluidics criterion is kept, with one decimal and a percent suffix.
    void FillFluidicsList(const CFluidicsDisplayResult& result) {
        Begin(IDS_COLUMN_PARAMETER);
        AddCriteriaRows(
            kxv::criteria::FluidicsCriteria(), result.GetValidator(),
            [](const std::string&) { return true; }, 1, "%");
    }
};

}  // namespace

// Any of the four result pointers may be null, and AddPage gives no tab to a null result. A null
// input is treated as eSelAll.
CValidationResultsDlg::CValidationResultsDlg(const CValidationInput* input,
                                             const COpticsDisplayResult* optics,
                                             const CReporterDisplayResult* reporter,
                                             const CClassifyDisplayResult* classify,
                                             const CFluidicsDisplayResult* fluidics,
                                             QWidget* parent)
    : QDialog(parent),
      m_input(input),
      m_optics(optics),
      m_reporter(reporter),
      m_classify(classify),
      m_fluidics(fluidics) {
    setObjectName(QStringLiteral("CValidationResultsDlg"));
    setWindowTitle(QStringLiteral("Validation Results"));
    // The font is set before the children are created, so each Place measures the sizeHint in the
    // dialog font.
    const DialogUnits units = kxv::ui::UseDialogFont(*this);
    setFixedSize(units.Size(kWidth, kHeight));

    // Created in the template's order, which is also the tab order; everything after the tab
    // control lies on top of it.
    m_tab = Place(new QTabWidget(this), "80", units.Rect(7, 7, 251, 205));
    Place(new QLabel(QStringLiteral("Control Number:"), this), nullptr, units.Rect(17, 29, 58, 8));
    m_controlNumber = Place(new QLabel(this), "55", units.Rect(78, 29, 170, 8));
    Place(new QLabel(QStringLiteral("Date & Time:"), this), nullptr, units.Rect(17, 41, 58, 8));
    m_dateTime = Place(new QLabel(this), "87", units.Rect(78, 41, 170, 8));
    Place(new QLabel(QStringLiteral("Result:"), this), nullptr, units.Rect(17, 53, 58, 8));
    m_result = Place(new QLabel(this), "82", units.Rect(78, 53, 170, 8));
    m_calculatedRadio = Place(new QRadioButton(QStringLiteral("Calculated Results"), this), "85",
                              units.Rect(17, 66, 90, 12));
    m_rawRadio = Place(new QRadioButton(QStringLiteral("Raw Values"), this), "86",
                       units.Rect(115, 66, 90, 12));
    m_listControl = Place(new QTreeWidget(this), "83", units.Rect(17, 81, 231, 98));
    // No column until a page sets its own.
    m_listControl->setColumnCount(0);
    m_printReportButton = Place(new QPushButton(QStringLiteral("&Print Report"), this), "84",
                                units.Rect(98, 187, 70, 18));
    // The button is hidden, but its handler stays connected.
    m_printReportButton->hide();
    m_createReportButton = Place(new QPushButton(QStringLiteral("&Create Report"), this), "60",
                                 units.Rect(17, 187, 76, 18));
    QPushButton* close =
        Place(new QPushButton(QStringLiteral("Close"), this), "1", units.Rect(208, 221, 50, 14));
    m_closeButton = close;
    for (QPushButton* button : {m_printReportButton, m_createReportButton, close}) {
        button->setAutoDefault(false);
    }
    // With autoDefault off on every button, Enter always goes to Close, which accepts the dialog.
    close->setDefault(true);

    connect(m_tab, &QTabWidget::currentChanged, this,
            kxv::ui::Guarded([this] { OnSelchangeTab(); }));
    connect(m_calculatedRadio, &QRadioButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedCalculatedResults(); }));
    connect(m_rawRadio, &QRadioButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedRawValues(); }));
    connect(m_createReportButton, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedCreateReport(); }));
    connect(m_printReportButton, &QPushButton::clicked, this,
            kxv::ui::Guarded([this] { OnBnClickedPrintReport(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    OnInitDialog();
}

// Nothing changes for an empty list. Otherwise the block is 9 dialog units per line, plus one line
// for the heading. For example, two lines give 27 units.
void CValidationResultsDlg::SetSignatureLines(const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    const DialogUnits units(font());
    constexpr int kLineHeight = 9;
    const int height = kLineHeight * static_cast<int>(lines.size() + 1);
    QStringList text{QStringLiteral("Signatures:")};
    for (const std::string& line : lines) {
        text << QString::fromStdString(line);
    }
    // The label, the move and the resize happen only on the first call. Later calls only replace
    // the text and keep the height set by the first call.
    if (m_signatures == nullptr) {
        m_signatures = Place(new QLabel(this), "signatures", units.Rect(7, 216, 251, height));
        // Close moves down by the block plus a 4-unit gap. With base unit 13 down and a height of
        // 27, Y(31) = (31*13+4)/8 = 50 pixels.
        m_closeButton->move(m_closeButton->x(), m_closeButton->y() + units.Y(height + 4));
        setFixedSize(units.Size(kWidth, kHeight + height + 4));
    }
    m_signatures->setText(text.join(QLatin1Char('\n')));
}

CValidationResultsDlg::~CValidationResultsDlg() = default;

int CValidationResultsDlg::DoModal() {
    return kxv::ui::DoModal(*this);
}

// Keeps the first non-null result in the order optics, reporter, classify, fluidics. Its control
// kit id is shown as the control number.
void CValidationResultsDlg::OnInitDialog() {
    const CValidationDisplayResult* first = m_optics;
    for (const CValidationDisplayResult* result :
         {static_cast<const CValidationDisplayResult*>(m_reporter),
          static_cast<const CValidationDisplayResult*>(m_classify),
          static_cast<const CValidationDisplayResult*>(m_fluidics)}) {
        if (first == nullptr) {
            first = result;
        }
    }

    {
        // The pages are shown below, once every tab is there.
        const QSignalBlocker quiet(m_tab);
        // An unknown type adds no tab, which leads to the branch that hides the radios.
        switch (m_input != nullptr ? m_input->GetValidationType() : eSelAll) {
            case eSelOptics:
                AddPage(Page::Optics);
                break;
            case eSelReporter:
                AddPage(Page::Reporter);
                break;
            case eSelClassify:
                AddPage(Page::Classify);
                break;
            case eSelFluidics:
                AddPage(Page::Fluidics);
                break;
            // Each of the four pages appears only if its result exists. For example, every result
            // except the reporter's gives the tabs Optics, Fluidics and Classify.
            case eSelAll:
                AddPage(Page::Optics);
                AddPage(Page::Fluidics);
                AddPage(Page::Reporter);
                AddPage(Page::Classify);
                break;
            default:
                break;
        }
        m_tab->setCurrentIndex(0);
    }
    // No page is shown yet, so the call below is not skipped by the same-tab test in
    // OnSelchangeTab, even though index 0 matches.
    m_lastTab = 0;
    if (m_tab->count() > 0) {
        OnSelchangeTab();
    } else {
        // With no tab, the list keeps zero columns, and the date and result labels stay empty.
        m_calculatedRadio->hide();
        m_rawRadio->hide();
    }

    // The control number is drawn in blue by setting WindowText in the label's own palette.
    QPalette palette = m_controlNumber->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_controlNumber->setPalette(palette);
    m_controlNumber->setText(first != nullptr ? ToQt(first->GetFormattedControlKitID())
                                              : QString());
    m_createReportButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_createReportButton->setIconSize(QSize(kReportIconSize, kReportIconSize));
}

// A procedure gets its tab only when it has a result: there is nothing to show otherwise.
void CValidationResultsDlg::AddPage(Page page) {
    switch (page) {
        case Page::Optics:
            if (m_optics != nullptr) {
                m_tab->addTab(new QWidget, QString::fromUtf8(kOpticsLabel));
            }
            break;
        case Page::Reporter:
            if (m_reporter != nullptr) {
                m_tab->addTab(new QWidget, QString::fromUtf8(kReporterLabel));
            }
            break;
        case Page::Classify:
            if (m_classify != nullptr) {
                m_tab->addTab(new QWidget, QString::fromUtf8(kClassifyLabel));
            }
            break;
        case Page::Fluidics:
            if (m_fluidics != nullptr) {
                m_tab->addTab(new QWidget, QString::fromUtf8(kFluidicsLabel));
            }
            break;
    }
}

// Returns early when there is no tab (-1), or when the tab already shown is selected again. The
// page is found by its tab label, not by its index, because the tabs present vary with the
// results.
void CValidationResultsDlg::OnSelchangeTab() {
    const int selected = m_tab->currentIndex();
    if (selected < 0 || (m_shownPage && selected == m_lastTab)) {
        return;
    }
    m_lastTab = selected;
    const QString label = m_tab->tabText(selected);
    if (label == QString::fromUtf8(kOpticsLabel)) {
        ShowPage(Page::Optics);
    } else if (label == QString::fromUtf8(kReporterLabel)) {
        ShowPage(Page::Reporter);
    } else if (label == QString::fromUtf8(kClassifyLabel)) {
        ShowPage(Page::Classify);
    } else if (label == QString::fromUtf8(kFluidicsLabel)) {
        ShowPage(Page::Fluidics);
    }
}

void CValidationResultsDlg::ShowPage(Page page) {
    // Recorded before the fill, so the radio handlers know which list type is attached.
    m_shownPage = page;
    switch (page) {
        case Page::Optics:
            ShowOpticsPage();
            break;
        case Page::Reporter:
            ShowReporterPage();
            break;
        case Page::Classify:
            ShowClassifyPage();
            break;
        case Page::Fluidics:
            ShowFluidicsPage();
            break;
    }
}

void CValidationResultsDlg::ShowOpticsPage() {
    // Reached only through an existing Optics tab, which exists only when m_optics is non-null.
    m_dateTime->setText(ToQt(m_optics->GetDisplayDateTimeString()));
    // Optics has a single view, so only the first radio is shown, and it is checked.
    SetRadioButtons("C&alculated Results", nullptr, true);
    AttachList<COpticsDataListCtrl>().FillOpticsList(*m_optics);
    m_result->setText(ToQt(m_optics->GetResult()));
}

void CValidationResultsDlg::ShowReporterPage() {
    m_dateTime->setText(ToQt(m_reporter->GetDisplayDateTimeString()));
    // m_reporterCalculated is kept across tab switches, so returning to this tab shows the view
    // last chosen.
    SetRadioButtons("C&alculated Results", "&Raw Values", m_reporterCalculated);
    auto& list = AttachList<CReporterDataListCtrl>();
    if (m_reporterCalculated) {
        list.FillCalculatedList(*m_reporter);
    } else {
        list.FillRawValuesList(*m_reporter);
    }
    m_result->setText(ToQt(m_reporter->GetResult()));
}

void CValidationResultsDlg::ShowClassifyPage() {
    m_dateTime->setText(ToQt(m_classify->GetDisplayDateTimeString()));
    // The first radio selects the region list (m_classifyEfficiency true); the second selects the
    // DD efficiency list.
    SetRadioButtons("Cl&assify Efficiency", "&DD Efficiency", m_classifyEfficiency);
    auto& list = AttachList<CClassifyListCtrl>();
    if (m_classifyEfficiency) {
        list.FillRegionList(*m_classify);
    } else {
        list.FillDDEfficiencyList(*m_classify);
    }
    m_result->setText(ToQt(m_classify->GetResult()));
}

void CValidationResultsDlg::ShowFluidicsPage() {
    m_dateTime->setText(ToQt(m_fluidics->GetDisplayDateTimeString()));
    SetRadioButtons("C&alculated Results", nullptr, true);
    AttachList<CFluidicsDataListCtrl>().FillFluidicsList(*m_fluidics);
    m_result->setText(ToQt(m_fluidics->GetResult()));
}

// The static_cast depends on ShowPage having attached the list type that matches m_shownPage.
void CValidationResultsDlg::OnBnClickedCalculatedResults() {
    if (!m_shownPage) {
        return;
    }
    switch (*m_shownPage) {
        case Page::Optics:
            static_cast<COpticsDataListCtrl&>(*m_list).FillOpticsList(*m_optics);
            break;
        case Page::Fluidics:
            static_cast<CFluidicsDataListCtrl&>(*m_list).FillFluidicsList(*m_fluidics);
            break;
        case Page::Reporter:
            // Setting the flag makes a later return to this tab show the same view.
            m_reporterCalculated = true;
            static_cast<CReporterDataListCtrl&>(*m_list).FillCalculatedList(*m_reporter);
            break;
        case Page::Classify:
            m_classifyEfficiency = true;
            static_cast<CClassifyListCtrl&>(*m_list).FillRegionList(*m_classify);
            break;
    }
}

void CValidationResultsDlg::OnBnClickedRawValues() {
    // Only the reporter and classify pages show the second radio. An empty m_shownPage compares
    // unequal to both, so nothing happens.
    if (m_shownPage == Page::Reporter) {
        m_reporterCalculated = false;
        static_cast<CReporterDataListCtrl&>(*m_list).FillRawValuesList(*m_reporter);
    } else if (m_shownPage == Page::Classify) {
        m_classifyEfficiency = false;
        static_cast<CClassifyListCtrl&>(*m_list).FillDDEfficiencyList(*m_classify);
    }
}

void CValidationResultsDlg::OnBnClickedCreateReport() {
    GenerateReport(true, false);
}

void CValidationResultsDlg::OnBnClickedPrintReport() {
    GenerateReport(false, true);
}

// The generator reports its own failures; its result has nothing to add here.
void CValidationResultsDlg::GenerateReport(bool show, bool print) {
    const kxv::ui::WaitCursor wait;
    CExcelValidationRptGenerator generator;
    generator.GenerateReport(kxv::GetModuleFolder(),
                             CExcelValidationRptGenerator::GetValidation4ExcelFileName(), m_input,
                             m_reporter, m_classify, m_optics, m_fluidics, show, print, false);
}

// With no second text, the second radio is hidden and the first is checked, whatever firstChecked
// says.
void CValidationResultsDlg::SetRadioButtons(const char* first, const char* second,
                                            bool firstChecked) {
    m_calculatedRadio->setText(QString::fromUtf8(first));
    m_calculatedRadio->show();
    if (second != nullptr) {
        m_rawRadio->setText(QString::fromUtf8(second));
        m_rawRadio->show();
    } else {
        m_rawRadio->hide();
    }
    // Auto-exclusive radios cannot be cleared directly; checking the other one clears this.
    (firstChecked || second == nullptr ? m_calculatedRadio : m_rawRadio)->setChecked(true);
}

// The previous wrapper and its colour map are dropped first, so only one list object ever wraps
// the control. The reference to the concrete type lets the caller run that type's fill.
template <typename List>
List& CValidationResultsDlg::AttachList() {
    m_list.reset();
    auto list = std::make_unique<List>(*m_listControl);
    List& attached = *list;
    m_list = std::move(list);
    return attached;
}
