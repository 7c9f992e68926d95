// CValidationResultsDlg: the results of one validation run, a tab per procedure with the
// result, date and time, control number and a list of parameters whose out-of-specification
// values show red; from here the operator creates or prints the validation report.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CValidationInput;
class COpticsDisplayResult;
class CReporterDisplayResult;
class CClassifyDisplayResult;
class CFluidicsDisplayResult;
class CValidationDataListCtrl;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

class CValidationResultsDlg : public QDialog {
    Q_OBJECT

public:
    // Everything stays the caller's and must outlive the dialog; any of it may be null. The
    // input's validation type decides the tabs; without an input every result present gets one.
    CValidationResultsDlg(const CValidationInput* input, const COpticsDisplayResult* optics,
                          const CReporterDisplayResult* reporter,
                          const CClassifyDisplayResult* classify,
                          const CFluidicsDisplayResult* fluidics, QWidget* parent = nullptr);
    ~CValidationResultsDlg() override;

    // Shows the dialog modally through the UI host until Close.
    int DoModal();

    // The run's signatures, one line each ("Full Name — reviewed — 2026-12-12 14:05:09 UTC"),
    // shown below the tabs in the label "signatures"; the dialog grows to hold them. Without
    // lines the dialog stays as it is.
    void SetSignatureLines(const std::vector<std::string>& lines);

    // The list now attached to the list control; null while no page is shown.
    const CValidationDataListCtrl* GetListCtrl() const { return m_list.get(); }

private:
    enum class Page { Optics, Reporter, Classify, Fluidics };

    void OnInitDialog();
    void AddPage(Page page);
    void OnSelchangeTab();
    void ShowPage(Page page);
    void ShowOpticsPage();
    void ShowReporterPage();
    void ShowClassifyPage();
    void ShowFluidicsPage();
    void OnBnClickedCalculatedResults();
    void OnBnClickedRawValues();
    void OnBnClickedCreateReport();
    void OnBnClickedPrintReport();
    void GenerateReport(bool show, bool print);

    // Labels the radio buttons, shows the second one or not, and checks one of them.
    void SetRadioButtons(const char* first, const char* second, bool firstChecked);
    template <typename List>
    List& AttachList();

    const CValidationInput* m_input;
    const COpticsDisplayResult* m_optics;
    const CReporterDisplayResult* m_reporter;
    const CClassifyDisplayResult* m_classify;
    const CFluidicsDisplayResult* m_fluidics;

    QTabWidget* m_tab;
    QLabel* m_controlNumber;
    QLabel* m_dateTime;
    QLabel* m_result;
    QRadioButton* m_calculatedRadio;
    QRadioButton* m_rawRadio;
    QTreeWidget* m_listControl;
    QPushButton* m_printReportButton;
    QPushButton* m_createReportButton;
    QPushButton* m_closeButton;
    QLabel* m_signatures = nullptr;

    std::unique_ptr<CValidationDataListCtrl> m_list;
    int m_lastTab = 0;
    std::optional<Page> m_shownPage;
    // Both kept while other tabs are shown.
    bool m_reporterCalculated = true;
    bool m_classifyEfficiency = true;
};
