#include "platform/window/TerminalMessageBox.h"

#include <cctype>
#include <string>

namespace quorvane {

namespace platform::window {

namespace {

// A reply longer than this is not y or n; the rest of its line is read and dropped.
constexpr size_t replyBufferBytes = 64;

// The reply's first word in lower case, or nothing at the end of the input.
std::optional<std::string> readReply(std::FILE* input) {
    char buffer[replyBufferBytes];
    std::string line;
    bool complete = false;
    while (!complete && std::fgets(buffer, sizeof buffer, input) != nullptr) {
        line += buffer;
        complete = !line.empty() && line.back() == '\n';
    }
    if (line.empty()) {
        return std::nullopt;
    }
    std::string word;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) {
                break;
            }
            continue;
        }
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

} // namespace

MessageAnswer TerminalMessageBoxBackend::show(Window* /*owner*/, const std::string& text,
                                              const std::string& caption, MessageIcon icon,
                                              MessageButtons buttons) {
    std::string_view iconText = iconName(icon);
    std::fprintf(output_, "\n%s%s%.*s%s\n%s\n", caption.c_str(), iconText.empty() ? "" : " (",
                 static_cast<int>(iconText.size()), iconText.data(), iconText.empty() ? "" : ")",
                 text.c_str());
    MessageAnswer answer = MessageAnswer::Ok;
    switch (buttons) {
    case MessageButtons::Ok:
        break;
    case MessageButtons::YesNo:
        if (script_) {
            answer = script_->answer(buttons);
            std::fprintf(output_, "[y/n] %s\n", answer == MessageAnswer::Yes ? "y" : "n");
        } else {
            answer = readAnswer();
        }
        break;
    }
    std::fflush(output_);
    return answer;
}

MessageAnswer TerminalMessageBoxBackend::readAnswer() {
    while (true) {
        std::fputs("[y/n] ", output_);
        std::fflush(output_);
        std::optional<std::string> reply = readReply(input_);
        if (!reply) {
            std::fputs("n\n", output_);
            return MessageAnswer::No;
        }
        if (*reply == "y" || *reply == "yes") {
            return MessageAnswer::Yes;
        }
        if (*reply == "n" || *reply == "no") {
            return MessageAnswer::No;
        }
    }
}

} // namespace platform::window

} // namespace quorvane
