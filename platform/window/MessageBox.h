#pragma once
// Message boxes: the program's few words to the user (socket library failures, the erase
// population results, the installer's questions). Every box carries a caption; questions have
// Yes and No, the others an OK button. The backend is installable: the Qt or Win32 one in the
// programs, a terminal one where no display exists (the installer over ssh), a recording one in
// tests.

#include <memory>
#include <string>

namespace quorvane {

namespace platform::window {

class Window;

enum class MessageIcon { None, Information, Warning, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class MessageBoxBackend {
public:
    virtual ~MessageBoxBackend() = default;
    virtual MessageAnswer show(Window* owner, const std::string& text, const std::string& caption,
                               MessageIcon icon, MessageButtons buttons) = 0;
};

// Shows a box through the installed backend. Without one, the text goes to standard error and
// questions are answered No. A box with an OK button asked for on a thread other than its
// owner's is handed to the owner's thread (Window::showMessageBoxLater) and answered Ok at once.
MessageAnswer messageBox(Window* owner, const std::string& text, const std::string& caption,
                         MessageIcon icon, MessageButtons buttons);

void installMessageBoxBackend(std::unique_ptr<MessageBoxBackend> backend);

} // namespace platform::window

} // namespace quorvane
