// CValidationDlg: before a run the operator confirms the user name, picks the control number
// of the validation kit, the RP1 target and the validation type; from here the control numbers
// can be activated and a control number's specification viewed.
#pragma once

#include <QDialog>

#include "platform/types/CString.h"

class CKXVDataManager;
class CKXValidationInputInfo;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CValidationDlg : public QDialog {
    Q_OBJECT

public:
    // Validation types, numbered as the validation manager numbers its selection.
    enum : long {
        eSelOptics = 0,
        eSelReporter = 1,
        eSelClassify = 2,
        eSelFluidics = 3,
        eSelAll = 4
    };

    // Both stay the caller's and must outlive the dialog.
    CValidationDlg(CKXVDataManager* dataManager, const CKXValidationInputInfo* inputInfo,
                   QWidget* parent = nullptr);
    ~CValidationDlg() override;

    // Shows the dialog modally through the UI host: QDialog::Accepted once the operator's
    // choices passed the checks, QDialog::Rejected after Cancel.
    int DoModal();

    // While the dialog is shown these read its controls; afterwards they give what OK kept.
    // The type is kept on every read; before any read or OK it is eSelAll.
    long GetValidationType();
    CString GetUserName() const;
    // The current item's text; the kept control number while nothing is selected.
    CString GetControlNumber() const;
    // True only after OK with "Use High RP1 Target" ticked.
    bool IsHighRP1TargetSelected() const { return m_useHighRP1Target; }

private:
    void OnInitDialog();
    void FillControlNumberList();
    void RefreshExpirationDate();
    void OnBnClickedShowSpecs();
    void OnBnClickedAddRemove();
    void OnCbnSelchangeControlNumber();
    void OnBnClickedHelp();
    void OnOK();

    CKXVDataManager* m_dataManager;
    const CKXValidationInputInfo* m_inputInfo;

    QLineEdit* m_userNameEdit;
    QLabel* m_cal2DateTime;
    QCheckBox* m_highRP1TargetCheck;
    QComboBox* m_controlNumberCombo;
    QPushButton* m_addRemoveButton;
    QLabel* m_expirationDate;
    QPushButton* m_showSpecsButton;
    QRadioButton* m_allRadio;
    QRadioButton* m_opticsRadio;
    QRadioButton* m_fluidicsRadio;
    QRadioButton* m_reporterRadio;
    QRadioButton* m_classifyRadio;

    long m_validationType = eSelAll;
    CString m_userName;
    CString m_controlNumber;
    bool m_useHighRP1Target = false;
};
