#include "platform/window/ScriptedAnswers.h"

#include <cctype>
#include <string>

namespace quorvane {

namespace platform::window {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<MessageAnswer> parseAnswer(std::string_view item) {
    std::string lower;
    for (char c : trimmed(item)) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "y" || lower == "yes") {
        return MessageAnswer::Yes;
    }
    if (lower == "n" || lower == "no") {
        return MessageAnswer::No;
    }
    return std::nullopt;
}

} // namespace

std::optional<ScriptedAnswers> ScriptedAnswers::parse(std::string_view text) {
    std::vector<MessageAnswer> answers;
    if (trimmed(text).empty()) {
        return ScriptedAnswers(std::move(answers));
    }
    while (true) {
        size_t comma = text.find(',');
        std::optional<MessageAnswer> answer = parseAnswer(text.substr(0, comma));
        if (!answer) {
            return std::nullopt;
        }
        answers.push_back(*answer);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return ScriptedAnswers(std::move(answers));
}

MessageAnswer ScriptedAnswers::answer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
        return next_ < answers_.size() ? answers_[next_++] : MessageAnswer::No;
    }
    return MessageAnswer::No;
}

std::string_view answerName(MessageAnswer answer) {
    switch (answer) {
    case MessageAnswer::Ok:
        return "Ok";
    case MessageAnswer::Yes:
        return "Yes";
    case MessageAnswer::No:
        return "No";
    }
    return "No";
}

std::string_view iconName(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        return "";
    case MessageIcon::Information:
        return "Information";
    case MessageIcon::Warning:
        return "Warning";
    case MessageIcon::Question:
        return "Question";
    }
    return "";
}

} // namespace platform::window

} // namespace quorvane
