#pragma once
// A message box backend for tests: shows nothing, records every box it was asked to show and
// answers the questions from a script (No once the script has run out).

#include "platform/window/MessageBox.h"
#include "platform/window/ScriptedAnswers.h"

#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::window {

struct ShownMessageBox {
    Window* owner = nullptr;
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    MessageAnswer answer = MessageAnswer::Ok;
};

class RecordingMessageBoxBackend final : public MessageBoxBackend {
public:
    explicit RecordingMessageBoxBackend(ScriptedAnswers script = {}) : script_(std::move(script)) {}

    MessageAnswer show(Window* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon, MessageButtons buttons) override {
        std::lock_guard<std::mutex> guard(lock_);
        MessageAnswer answer = script_.answer(buttons);
        boxes_.push_back({owner, text, caption, icon, buttons, answer});
        return answer;
    }

    [[nodiscard]] std::vector<ShownMessageBox> boxes() const {
        std::lock_guard<std::mutex> guard(lock_);
        return boxes_;
    }

    [[nodiscard]] size_t unusedAnswers() const {
        std::lock_guard<std::mutex> guard(lock_);
        return script_.remaining();
    }

private:
    mutable std::mutex lock_;
    ScriptedAnswers script_;
    std::vector<ShownMessageBox> boxes_;
};

} // namespace platform::window

} // namespace quorvane
