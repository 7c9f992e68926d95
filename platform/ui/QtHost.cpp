// The Qt host: QMessageBox with the buttons, icon and default asked for, modal runs that hand
// a handler's exception on after the dialog ends, and the application's override cursor.
#include "platform/ui/QtHost.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <iostream>

#include "platform/ui/ModalRun.h"

namespace kxv::ui {

namespace {

// Chooses the default button; the return after the switch covers a value outside the enum.
QMessageBox::StandardButton ToStandard(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return QMessageBox::Ok;
        case Answer::Cancel:
            return QMessageBox::Cancel;
        case Answer::Yes:
            return QMessageBox::Yes;
        case Answer::No:
            return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// A button set that is not handled falls back to a single OK button.
QMessageBox::StandardButtons ToStandard(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return QMessageBox::Ok;
        case Buttons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(Icon icon) {
    switch (icon) {
        case Icon::None:
            return QMessageBox::NoIcon;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The button a box closed without a click (Escape, the window's close button) counts as.
Answer EscapeAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::OkCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
    }
    return Answer::Ok;
}

}  // namespace

QtHost::QtHost(std::ostream& helpOut) : m_helpOut(helpOut) {}

QtHost::QtHost() : QtHost(std::cerr) {}

Answer QtHost::MessageBox(const MessageBoxSpec& spec) {
    // A box without a caption takes the application's display name as its title.
    const QString caption = spec.caption.IsEmpty() ? QApplication::applicationDisplayName()
                                                   : QString::fromStdString(spec.caption.str());
    QMessageBox box(ToQt(spec.icon), caption, QString::fromStdString(spec.text.str()),
                    ToStandard(spec.buttons), MainWindow());
    // The module's texts are plain: "<" in a message must not turn it into markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(ToStandard(EffectiveDefault(spec)));
    box.exec();
    // Any button other than the four, including no clicked button at all, is mapped by
    // EscapeAnswer: a Yes/No box closed this way answers No.
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok:
            return Answer::Ok;
        case QMessageBox::Cancel:
            return Answer::Cancel;
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return EscapeAnswer(spec.buttons);
    }
}

int QtHost::RunModal(QDialog& dialog) {
    // The ModalRun makes an exception a guarded handler held come out of Exec after the dialog
    // closes.
    ModalRun run(dialog);
    return run.Exec();
}

void QtHost::BeginWaitCursor() {
    // Qt stacks override cursors, so each call here must be matched by one EndWaitCursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtHost::EndWaitCursor() {
    QApplication::restoreOverrideCursor();
}

void QtHost::RequestHelp(unsigned topic) {
    m_helpOut << DescribeHelpTopic(topic) << '\n' << std::flush;
}

QWidget* QtHost::MainWindow() {
    // QPointer becomes null once the set window is destroyed, so a deleted main window falls back
    // to the active window, which may also be null.
    return m_mainWindow ? m_mainWindow.data() : QApplication::activeWindow();
}

}  // namespace kxv::ui
