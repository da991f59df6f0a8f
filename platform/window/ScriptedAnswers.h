#pragma once
// Answers to questions given ahead of time, so that a program that asks can run with nobody at
// the keyboard: a test's list, or the installer's QUORVANE_INSTALLER_ANSWERS (a testing aid).
// Only questions take an answer from the list; a box with an OK button takes none.

#include "platform/window/MessageBox.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::window {

class ScriptedAnswers {
public:
    ScriptedAnswers() = default;
    explicit ScriptedAnswers(std::vector<MessageAnswer> answers) : answers_(std::move(answers)) {}

    // "yes,no,y,n": items separated by commas, case and surrounding blanks ignored; the empty
    // text is the empty list. Nothing when an item is neither yes nor no.
    [[nodiscard]] static std::optional<ScriptedAnswers> parse(std::string_view text);

    // Ok for a box with an OK button; for a question the next answer, or No once the list has
    // run out (nobody is there to say yes).
    MessageAnswer answer(MessageButtons buttons);

    [[nodiscard]] size_t remaining() const { return answers_.size() - next_; }

private:
    std::vector<MessageAnswer> answers_;
    size_t next_ = 0;
};

// "Ok", "Yes" or "No".
[[nodiscard]] std::string_view answerName(MessageAnswer answer);
// "Information", "Warning", "Question", or the empty text for no icon.
[[nodiscard]] std::string_view iconName(MessageIcon icon);

} // namespace platform::window

} // namespace quorvane
