#pragma once
// Message boxes through QMessageBox: the caption, text, icon and buttons the program asks for,
// owned by the program window they are shown for (or the active window).

#include "platform/window/MessageBox.h"

#include <functional>

class QWidget;

namespace quorvane {

namespace platform::qt {

class QtMessageBoxBackend final : public window::MessageBoxBackend {
public:
    using OwnerWidget = std::function<QWidget*(window::Window*)>;
    explicit QtMessageBoxBackend(OwnerWidget ownerWidget = {});

    window::MessageAnswer show(window::Window* owner, const std::string& text,
                               const std::string& caption, window::MessageIcon icon,
                               window::MessageButtons buttons) override;

private:
    OwnerWidget ownerWidget_;
};

} // namespace platform::qt

} // namespace quorvane
