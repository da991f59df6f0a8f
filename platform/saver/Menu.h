#pragma once
// Popup menus in the Windows model: a menu resource is a bar of popups, each popup a
// list of items (text with an & before the mnemonic, and the command it sends) and separators.
// loadMenu builds a fresh copy from the resource, which the caller changes (item texts) and
// destroys again; tracking shows it through the saver host, and the chosen command comes back
// later as a msgCommand.

#include "platform/saver/SaverHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::saver {

struct MenuItem {
    std::string text;
    uint32_t command = 0;
    bool separator = false;
    bool enabled = true;         // a disabled item is shown greyed and cannot be chosen
    std::unique_ptr<Menu> popup; // an item that opens a popup sends no command
};

class Menu {
public:
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    [[nodiscard]] int32_t itemCount() const { return static_cast<int32_t>(items_.size()); }
    // The item at the position; positions outside the menu are a programmer error.
    [[nodiscard]] const MenuItem& item(int32_t position) const;

    // The popup of the item at the position, or null when there is none.
    [[nodiscard]] Menu* subMenu(int32_t position) const;

    // Changes the text of the item with this command, here or in a popup below; false when no
    // item has it.
    bool setItemText(uint32_t command, std::string_view text);
    // The text of the item with this command, searched as setItemText does; empty when none.
    [[nodiscard]] std::string itemText(uint32_t command) const;
    // Enables or greys the item with this command, searched as setItemText does; false when no
    // item has it.
    bool setItemEnabled(uint32_t command, bool enabled);
    // Puts a new item right after the one with the command `after` in the same popup; false
    // when no item has that command.
    bool insertItemAfter(uint32_t after, std::string_view text, uint32_t command);

    void appendItem(std::string_view text, uint32_t command);
    void appendSeparator();
    Menu& appendPopup(std::string_view text);

private:
    [[nodiscard]] MenuItem* findCommand(uint32_t command);
    [[nodiscard]] const MenuItem* findCommand(uint32_t command) const;

    std::vector<MenuItem> items_;
};

// The program's menu resources.
constexpr int32_t saverMenuId = 126;

// A new copy of the menu resource, or null when there is none of that number.
[[nodiscard]] Menu* loadMenu(int32_t resourceId);
// Destroys a loaded menu with its popups; null does nothing.
void destroyMenu(Menu* menu);

} // namespace platform::saver

} // namespace quorvane
