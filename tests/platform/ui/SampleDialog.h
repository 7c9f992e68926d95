// A small dialog shaped like the module's own: an edit, a check box, a combo box and an OK
// button whose handler checks the edit through the UI seam before it accepts.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/resources/ResourceIds.h"
#include "platform/ui/UiHost.h"

// The object name "221" and the title are what the scripted host records for each dialog it plays.
class SampleDialog : public QDialog {
public:
    SampleDialog() {
        setObjectName("221");
        setWindowTitle("Validation");
        auto* layout = new QVBoxLayout(this);
        m_user = new QLineEdit(this);
        m_user->setObjectName("53");
        m_user->setMaxLength(256);
        m_high = new QCheckBox("Use High RP1 Target", this);
        m_high->setObjectName("1180");
        m_control = new QComboBox(this);
        m_control->setObjectName("55");
        m_control->addItems({"CN-100", "CN-200", "CN-300"});
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("1");
        // The casts give the initializer list one element type, since the four pointers differ in
        // type.
        for (QWidget* widget : {static_cast<QWidget*>(m_user), static_cast<QWidget*>(m_high),
                                static_cast<QWidget*>(m_control), static_cast<QWidget*>(ok)}) {
            layout->addWidget(widget);
        }
        connect(ok, &QPushButton::clicked, this, &SampleDialog::OnOK);
    }

    int okClicks = 0;
    CString userName;
    CString controlNumber;
    bool highTarget = false;

private:
    // Counts every click, refused or not. An empty name shows IDS_ENTER_USER_NAME through the
    // current host, puts focus back on the edit and leaves the dialog open. Otherwise it copies
    // the combo text and the tick, then accepts.
    void OnOK() {
        ++okClicks;
        userName = CString(m_user->text().toStdString());
        if (userName.IsEmpty()) {
            kxv::ui::ShowMessage(IDS_ENTER_USER_NAME);
            m_user->setFocus();
            return;
        }
        controlNumber = CString(m_control->currentText().toStdString());
        highTarget = m_high->isChecked();
        accept();
    }

    QLineEdit* m_user;
    QCheckBox* m_high;
    QComboBox* m_control;
};
