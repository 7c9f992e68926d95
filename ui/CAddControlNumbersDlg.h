// CAddControlNumbersDlg: the operator chooses which control numbers of the validation database
// are active, that is offered for validation, by moving them between an Available and a
// Selected list; OK writes the states.
#pragma once

#include <QDialog>
#include <vector>

#include "stores/CKXControlNumberData.h"

class CKXVDataManager;
class QPushButton;
class QTreeWidget;

class CAddControlNumbersDlg : public QDialog {
    Q_OBJECT

public:
    // The data manager stays the caller's and must outlive the dialog.
    explicit CAddControlNumbersDlg(CKXVDataManager* dataManager, QWidget* parent = nullptr);
    ~CAddControlNumbersDlg() override;

    // Shows the dialog modally through the UI host: QDialog::Accepted after OK wrote the
    // states, QDialog::Rejected after Cancel, which writes nothing.
    int DoModal();

private:
    void OnInitDialog();
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedAddAll();
    void OnBnClickedRemoveAll();
    void OnOK();
    void UpdateButtons();

    CKXVDataManager* m_dataManager;
    std::vector<CKXControlNumberData> m_controlNumbers;
    QTreeWidget* m_availableList;
    QTreeWidget* m_selectedList;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_addAll;
    QPushButton* m_removeAll;
};
