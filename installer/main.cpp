// Entry of the installer: chooses how to show the message boxes, then installs (any argument)
// or removes (none). The exit code is always 0.
//
// On Windows it is a program of the graphical subsystem that asks in the system's own message
// boxes, with no console. Elsewhere QUORVANE_INSTALLER_ANSWERS, a testing aid: when set, the
// questions are answered from it in order ("yes,no,yes"; No once it runs out) instead of by the
// user; the boxes are still shown.

#include "installer/Installer.h"
#include "platform/window/MessageBox.h"
#include "platform/window/ScriptedAnswers.h"
#include "platform/window/TerminalMessageBox.h"

#if QUOR_WITH_QT
#include "platform/qt/QtInstallerPrompts.h"
#elif defined(_WIN32)
#include "platform/win32/MessageBoxWin32.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace quorvane {

namespace {

// messageBoxes: the system's own message boxes on Windows; elsewhere Qt's where there is a
// display, and the terminal's where there is none (over ssh).

#if defined(_WIN32) && !QUOR_WITH_QT
// Boxes of no owner window, each one above the others: the user answers every question.
std::unique_ptr<platform::window::MessageBoxBackend> messageBoxes(int, char**) {
    return std::make_unique<platform::win32::Win32MessageBoxBackend>();
}
#else
std::optional<platform::window::ScriptedAnswers> answersFromEnvironment() {
    const char* text = std::getenv("QUORVANE_INSTALLER_ANSWERS");
    if (text == nullptr) {
        return std::nullopt;
    }
    std::optional<platform::window::ScriptedAnswers> answers =
        platform::window::ScriptedAnswers::parse(text);
    if (!answers) {
        // Set but unreadable: still nobody at the keyboard, so every question gets No.
        std::fprintf(stderr, "installer: QUORVANE_INSTALLER_ANSWERS is not a list of yes and no; "
                             "answering No\n");
        answers.emplace();
    }
    return answers;
}

std::unique_ptr<platform::window::MessageBoxBackend> messageBoxes(int argc, char** argv) {
    std::optional<platform::window::ScriptedAnswers> answers = answersFromEnvironment();
    std::unique_ptr<platform::window::MessageBoxBackend> backend;
#if QUOR_WITH_QT
    backend = platform::qt::makeQtInstallerPrompts(argc > 0 ? argv[0] : "installer", answers);
#else
    (void)argc;
    (void)argv;
#endif
    if (!backend) {
        backend =
            std::make_unique<platform::window::TerminalMessageBoxBackend>(stdin, stdout, answers);
    }
    return backend;
}
#endif

} // namespace

} // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
    // Decided before a display is opened, so that nothing can take the arguments away.
    installer::Mode mode = installer::modeFromArguments(argc);
    platform::window::installMessageBoxBackend(messageBoxes(argc, argv));

    installer::runInstaller(mode);

    // The display goes before the program's static objects do.
    platform::window::installMessageBoxBackend(nullptr);
    return 0;
}
