// The console host: questions on a terminal, presets for unattended runs, and dialogs played
// by the program's scripts.
#include <gtest/gtest.h>

#include <sstream>

#include "SampleDialog.h"
#include "platform/ui/ConsoleHost.h"
#include "platform/ui/DialogDriver.h"

using namespace kxv::ui;

namespace {

// The last field is the answer given when input ends or the line is blank, as the cases below
// show.
const MessageBoxSpec kOkCancel{"Low beads.\n\nSelect OK to continue.", "", Buttons::OkCancel,
                               Icon::Error, Answer::Ok};
const MessageBoxSpec kYesNoDefaultNo{"Expired.\n\nContinue?", "", Buttons::YesNo, Icon::Error,
                                     Answer::No};

// Each case feeds one input: answers are matched without regard to case, either as a single letter
// or as the whole word with the spaces trimmed; other lines such as "yes please" or "maybe" are
// refused and the question is asked again.
TEST(ConsoleHostTest, AsksUntilItUnderstandsTheAnswer) {
    struct Case {
        MessageBoxSpec spec;
        const char* input;
        Answer answer;
    };
    const Case cases[] = {
        {kOkCancel, "c\n", Answer::Cancel},
        {kOkCancel, "  OK \n", Answer::Ok},
        {kOkCancel, "maybe\nCANCEL\n", Answer::Cancel},
        {kYesNoDefaultNo, "Y\n", Answer::Yes},
        {kYesNoDefaultNo, "yes please\nno\n", Answer::No},
        {kYesNoDefaultNo, "\n", Answer::No},  // Enter: the default button
        {kYesNoDefaultNo, "", Answer::No},    // end of input: the default button
        {kYesNoDefaultNo, "what\n", Answer::No},
        {kOkCancel, "", Answer::Ok},
    };
    // A fresh host for each case, so no state is carried over from the previous input.
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        ConsoleHost host(in, out);
        EXPECT_EQ(host.MessageBox(c.spec), c.answer) << "input: " << c.input;
    }
}

TEST(ConsoleHostTest, PrintsTheMessageAndRepeatsTheQuestionAfterBadInput) {
    std::istringstream in("maybe\nn\n");
    std::ostringstream out;
    ConsoleHost host(in, out);
    EXPECT_EQ(host.MessageBox(kYesNoDefaultNo), Answer::No);
    // After bad input, the hint follows on the same line and the prompt comes back; the final
    // prompt ends without a newline, since the answer is typed after it.
    EXPECT_EQ(out.str(),
              "Expired.\n\nContinue?\n"
              "[Y]es / [N]o? Please answer Yes or No.\n"
              "[Y]es / [N]o? ");
}

// A preset answers a Yes/No question with its own word, and an OK/Cancel question with OK for Yes
// and Cancel for No, echoing the answer after the prompt; an OK-only message is just printed.
TEST(ConsoleHostTest, PresetsAnswerQuestionsAndOkMessagesAreOnlyPrinted) {
    std::istringstream in("n\n");  // never read
    std::ostringstream out;
    ConsoleHost host(in, out, ConsoleHost::Preset::Yes);
    EXPECT_EQ(host.MessageBox(kYesNoDefaultNo), Answer::Yes);
    EXPECT_EQ(host.MessageBox(kOkCancel), Answer::Ok);
    host.SetPreset(ConsoleHost::Preset::No);
    EXPECT_EQ(host.MessageBox(kYesNoDefaultNo), Answer::No);
    EXPECT_EQ(host.MessageBox(kOkCancel), Answer::Cancel);
    EXPECT_EQ(host.MessageBox({"Optics validation completed.\nClick OK to view results.", "",
                               Buttons::Ok, Icon::Information, Answer::Ok}),
              Answer::Ok);
    // A read position still at 0 shows that the presets never touched the input.
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_NE(out.str().find("[Y]es / [N]o? Yes\n"), std::string::npos);
    EXPECT_NE(out.str().find("[O]K / [C]ancel? Cancel\n"), std::string::npos);
    EXPECT_NE(out.str().find("Optics validation completed.\nClick OK to view results.\n"),
              std::string::npos);

    std::istringstream empty;
    ConsoleHost asking(empty, out);
    // Even with no preset and no input at all, an OK-only message returns Ok.
    EXPECT_EQ(asking.MessageBox({"Done.", "", Buttons::Ok, Icon::None, Answer::Ok}), Answer::Ok);
}

// Routing depends on the icon and on the buttons together: an Error-icon message with only OK goes
// to err, while an Error-icon OK/Cancel question, with its preset answer, still goes to out.
TEST(ConsoleHostTest, ErrorsGoToTheErrorStreamAndTheRestToTheOutput) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    ConsoleHost host(in, out, err, ConsoleHost::Preset::Yes);
    host.MessageBox({"Saved.", "", Buttons::Ok, Icon::Information, Answer::Ok});
    host.MessageBox({"The template cannot be read.", "", Buttons::Ok, Icon::Error, Answer::Ok});
    host.MessageBox({"Continue anyway?", "", Buttons::OkCancel, Icon::Error, Answer::Ok});
    EXPECT_EQ(out.str(), "Saved.\nContinue anyway?\n[O]K / [C]ancel? OK\n");
    EXPECT_EQ(err.str(), "The template cannot be read.\n");
}

// The script is queued before DoModal and runs on the dialog once it is shown.
TEST(ConsoleHostTest, PlaysDialogsWithScriptsAndAnswersTheirMessages) {
    std::istringstream in("o\n");
    std::ostringstream out;
    ConsoleHost host(in, out);
    // Installing the host in this scope is what sends DoModal, the dialog's messages and
    // RequestHelp to it.
    ScopedHost installed(host);
    SampleDialog dialog;
    host.QueueScript([](QDialog& shown) {
        Click(shown, 1);  // refused: the message goes to the terminal
        SetText(shown, 53, "night shift");
        Click(shown, 1);
    });
    EXPECT_EQ(DoModal(dialog), QDialog::Accepted);
    EXPECT_EQ(dialog.userName, "night shift");
    // The refused click printed only its message, without a prompt.
    EXPECT_EQ(out.str(), "Please enter user name\n");
    // The one queued script is used up, so a second DoModal with none queued is expected to throw
    // std::logic_error.
    EXPECT_THROW(DoModal(dialog), std::logic_error);

    RequestHelp(209);
    // Help requests also go to the output, naming the topic number.
    EXPECT_NE(out.str().find("Help topic 209"), std::string::npos);
}

}  // namespace
