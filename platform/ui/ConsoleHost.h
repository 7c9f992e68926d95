// The host of the kxv program in a terminal: prints each message and asks for the answer on
// the terminal, or gives a preset answer (--yes, --no). Dialogs run off screen, played by
// scripts the program builds from its options.
#pragma once

#include <iosfwd>

#include "platform/ui/DialogScript.h"
#include "platform/ui/UiHost.h"

namespace kxv::ui {

class ConsoleHost : public UiHost {
public:
    // Ask: read the answer from the input. Yes/No: answer every question so (OK/Cancel
    // questions get OK/Cancel); messages with an OK button only are printed either way.
    enum class Preset { Ask, Yes, No };

    // Error messages (the error icon, an OK button only) go to err, std::cerr unless given;
    // everything else, questions too, to out.
    explicit ConsoleHost(std::istream& in, std::ostream& out, Preset preset = Preset::Ask);
    ConsoleHost(std::istream& in, std::ostream& out, std::ostream& err, Preset preset);
    ConsoleHost();  // the terminal: std::cin, std::cout and std::cerr

    void SetPreset(Preset preset) { m_preset = preset; }
    void QueueScript(DialogScript script) { m_scripts.Push(std::move(script)); }
    std::size_t PendingScripts() const { return m_scripts.Pending(); }

    // Prints the text, then the question for a box with a choice. An empty line or the end of
    // the input gives the default button; other input not understood asks again.
    Answer MessageBox(const MessageBoxSpec& spec) override;
    // Needs an application object (the program runs one on the offscreen platform). Throws
    // std::logic_error when no script is queued.
    int RunModal(QDialog& dialog) override { return m_scripts.RunNext(dialog); }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void RequestHelp(unsigned topic) override;
    QWidget* MainWindow() override { return nullptr; }

private:
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    Preset m_preset;
    DialogScriptQueue m_scripts;
};

}  // namespace kxv::ui
