#include "platform/qt/QtInstallerPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::qt {

namespace {

using window::MessageAnswer;
using window::MessageButtons;
using window::MessageIcon;

// A display that accepts the connection but never answers must not hang the installer.
constexpr unsigned displayProbeSeconds = 10;
// A scripted answer comes after the box has been shown for this long, so that it is seen.
constexpr int scriptedAnswerDelayMs = 150;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Platforms that draw where nobody can see them.
bool drawsOffScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string_view name = platform != nullptr ? platform : "";
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

// Makes a QApplication in a child process: whether it lives says whether ours will.
bool displayWorks(const char* programName) {
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDERR_FILENO);
        }
        alarm(displayProbeSeconds);
        int argc = 1;
        char* argv[] = {const_cast<char*>(programName), nullptr};
        QApplication probe(argc, argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

class QtInstallerPrompts final : public window::MessageBoxBackend {
public:
    QtInstallerPrompts(const char* programName, std::optional<window::ScriptedAnswers> script)
        : programName_(programName != nullptr ? programName : "installer"),
          script_(std::move(script)) {
        if (QApplication::instance() == nullptr) {
            // The installer's own arguments are not Qt's to read.
            argv_[0] = programName_.data();
            application_ = std::make_unique<QApplication>(argc_, argv_);
        }
    }

    MessageAnswer show(window::Window* /*owner*/, const std::string& text,
                       const std::string& caption, MessageIcon icon,
                       MessageButtons buttons) override {
        bool question = buttons == MessageButtons::YesNo;
        QMessageBox box(qtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
        if (script_) {
            MessageAnswer answer = script_->answer(buttons);
            QMessageBox::StandardButton press = answer == MessageAnswer::Yes  ? QMessageBox::Yes
                                                : answer == MessageAnswer::No ? QMessageBox::No
                                                                              : QMessageBox::Ok;
            QTimer::singleShot(scriptedAnswerDelayMs, &box, [&box, press] {
                if (QAbstractButton* button = box.button(press)) {
                    button->click();
                }
            });
        }
        box.exec();
        if (!question) {
            return MessageAnswer::Ok;
        }
        // Closing the box without choosing is No, as Escape is.
        return box.clickedButton() == box.button(QMessageBox::Yes) ? MessageAnswer::Yes
                                                                   : MessageAnswer::No;
    }

private:
    std::string programName_;
    std::optional<window::ScriptedAnswers> script_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> application_;
};

} // namespace

std::unique_ptr<window::MessageBoxBackend>
makeQtInstallerPrompts(const char* programName, std::optional<window::ScriptedAnswers> script) {
    if (QCoreApplication::instance() != nullptr) {
        // Message boxes need a widget application; a plain core application cannot show them.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            return nullptr;
        }
    } else {
        if (drawsOffScreen() ? !script : !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
            return nullptr;
        }
        if (!displayWorks(programName)) {
            return nullptr;
        }
    }
    return std::make_unique<QtInstallerPrompts>(programName, std::move(script));
}

} // namespace platform::qt
