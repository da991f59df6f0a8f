#pragma once
// Message boxes on a terminal, for a program run where no display exists (the installer over
// ssh): the caption, the icon's name and the text are printed; a question then asks for y or n
// on its own line until it gets one. The end of the input answers No, so a program whose input
// is closed never waits and never says yes by accident.

#include "platform/window/MessageBox.h"
#include "platform/window/ScriptedAnswers.h"

#include <cstdio>
#include <optional>

namespace quorvane {

namespace platform::window {

class TerminalMessageBoxBackend final : public MessageBoxBackend {
public:
    // Reads answers from input and writes the boxes to output. With a script, its answers stand
    // in for the keyboard and are printed as if typed; input is then not read.
    TerminalMessageBoxBackend(std::FILE* input, std::FILE* output,
                              std::optional<ScriptedAnswers> script = std::nullopt)
        : input_(input), output_(output), script_(std::move(script)) {}

    MessageAnswer show(Window* owner, const std::string& text, const std::string& caption,
                       MessageIcon icon, MessageButtons buttons) override;

private:
    MessageAnswer readAnswer();

    std::FILE* input_;
    std::FILE* output_;
    std::optional<ScriptedAnswers> script_;
};

} // namespace platform::window

} // namespace quorvane
