// The console host: message boxes as text and questions on the terminal.
#include "platform/ui/ConsoleHost.h"

#include <cctype>
#include <iostream>
#include <string>
#include <utility>

namespace kxv::ui {

namespace {

// Lowers each byte so "YES" or "Ok" match the lowercase words MessageBox compares against; the
// cast to unsigned char keeps bytes above 127 out of std::tolower, which is undefined for negative
// values.
std::string Lowered(std::string text) {
    for (char& ch : text) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return text;
}

// Strips spaces, tabs and carriage returns at both ends, so a line ending in "\r" still matches;
// for "  Yes\r" first is 2 and the last kept index is 4, giving "Yes". A line of only such
// characters becomes empty and so picks the default.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The two answers of a box with a choice: the affirmative one first.
std::pair<Answer, Answer> Choices(Buttons buttons) {
    return buttons == Buttons::YesNo ? std::make_pair(Answer::Yes, Answer::No)
                                     : std::make_pair(Answer::Ok, Answer::Cancel);
}

const char* Question(Buttons buttons) {
    return buttons == Buttons::YesNo ? "[Y]es / [N]o? " : "[O]K / [C]ancel? ";
}

}  // namespace

ConsoleHost::ConsoleHost(std::istream& in, std::ostream& out, Preset preset)
    : ConsoleHost(in, out, std::cerr, preset) {}

ConsoleHost::ConsoleHost(std::istream& in, std::ostream& out, std::ostream& err, Preset preset)
    : m_in(in), m_out(out), m_err(err), m_preset(preset) {}

ConsoleHost::ConsoleHost() : ConsoleHost(std::cin, std::cout) {}

Answer ConsoleHost::MessageBox(const MessageBoxSpec& spec) {
    // A failure's reason belongs with the failure, on the error stream; a question, whatever
    // its icon, stays with its prompt.
    if (spec.icon == Icon::Error && spec.buttons == Buttons::Ok) {
        m_err << spec.text << '\n' << std::flush;
    } else {
        m_out << spec.text << '\n';
    }
    // A box with only an OK button needs no answer and ignores the preset.
    if (spec.buttons == Buttons::Ok) {
        m_out.flush();
        return Answer::Ok;
    }
    const auto [affirmative, negative] = Choices(spec.buttons);
    // A preset answers without reading input but still prints the question and the chosen answer,
    // so the output shows what was decided; an OK/Cancel box under Preset::No gives Cancel.
    if (m_preset != Preset::Ask) {
        const Answer answer = m_preset == Preset::Yes ? affirmative : negative;
        m_out << Question(spec.buttons) << AnswerText(answer) << '\n' << std::flush;
        return answer;
    }
    const Answer fallback = EffectiveDefault(spec);
    for (;;) {
        m_out << Question(spec.buttons) << std::flush;
        std::string line;
        // Closed or exhausted input gives the default instead of asking forever, and the answer is
        // echoed because no typed line ends the prompt.
        if (!std::getline(m_in, line)) {
            m_out << AnswerText(fallback) << '\n' << std::flush;
            return fallback;
        }
        const std::string word = Lowered(Trimmed(line));
        if (word.empty()) {
            return fallback;
        }
        // Both word sets work for either kind of box: "o" on a Yes/No box gives Yes, and "c" gives
        // No.
        if (word == "y" || word == "yes" || word == "o" || word == "ok") {
            return affirmative;
        }
        if (word == "n" || word == "no" || word == "c" || word == "cancel") {
            return negative;
        }
        // Any other word, such as "maybe", gets this hint and the loop prompts again; the next
        // prompt's flush also pushes out this hint.
        m_out << "Please answer " << AnswerText(affirmative) << " or " << AnswerText(negative)
              << ".\n";
    }
}

void ConsoleHost::RequestHelp(unsigned topic) {
    m_out << DescribeHelpTopic(topic) << '\n' << std::flush;
}

}  // namespace kxv::ui
