#pragma once
// Popup menus of the saver shown with QMenu: items keep their texts (Qt reads the & before a
// mnemonic as Windows does), separators stay separators, popups become submenus.

#include "platform/saver/Menu.h"

#include <cstdint>
#include <memory>

class QMenu;
class QPoint;
class QWidget;

namespace quorvane {

namespace platform::qt {

// A QMenu of the popup; each item's action carries its command as data.
[[nodiscard]] std::unique_ptr<QMenu> buildQMenu(const saver::Menu& popup, QWidget* parent);

// Shows the popup at the global point until the user chooses or dismisses it; the chosen
// command, or 0.
[[nodiscard]] uint32_t execMenu(const saver::Menu& popup, const QPoint& at, QWidget* parent);

} // namespace platform::qt

} // namespace quorvane
