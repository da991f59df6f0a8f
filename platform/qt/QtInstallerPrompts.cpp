#include "platform/qt/QtInstallerPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <xcb/xcb.h>

namespace quorvane {

namespace platform::qt {

namespace {

using window::MessageAnswer;
using window::MessageButtons;
using window::MessageIcon;

// A display that accepts the connection but never answers must not hang the installer.
constexpr std::chrono::seconds displayProbeLimit{10};
// A scripted answer comes after the box has been shown for this long, so that it is seen.
constexpr int scriptedAnswerDelayMs = 150;

// Platforms that draw where nobody can see them.
bool drawsOffScreen() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string_view name = platform != nullptr ? platform : "";
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

// Whether the X server named by DISPLAY answers: xcb_connect returns once the server has sent its
// setup, or has failed. It waits for the server without a limit, so it runs on a thread of its
// own; a probe still waiting after displayProbeLimit is left to end whenever it does, and the
// display counts as unusable.
bool displayAnswers() {
    struct Probe {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool answered = false;
    };
    auto probe = std::make_shared<Probe>();
    try {
        std::thread([probe] {
            xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
            const bool answered = xcb_connection_has_error(connection) == 0;
            xcb_disconnect(connection);
            std::lock_guard<std::mutex> guard(probe->lock);
            probe->done = true;
            probe->answered = answered;
            probe->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> guard(probe->lock);
    return probe->finished.wait_for(guard, displayProbeLimit, [&] { return probe->done; }) &&
           probe->answered;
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
    } else if (drawsOffScreen() ? !script : !displayAnswers()) {
        // Qt ends a program whose display it cannot reach; the caller asks on the terminal.
        return nullptr;
    }
    return std::make_unique<QtInstallerPrompts>(programName, std::move(script));
}

} // namespace platform::qt

} // namespace quorvane
