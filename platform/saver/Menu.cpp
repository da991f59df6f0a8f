#include "platform/saver/Menu.h"

#include "platform/saver/SaverResources.h"

#include <cassert>
#include <cstddef>
#include <new>

namespace quorvane {

namespace platform::saver {

const MenuItem& Menu::item(int32_t position) const {
    assert(position >= 0 && position < itemCount() && "menu position out of range");
    return items_[static_cast<size_t>(position)];
}

Menu* Menu::subMenu(int32_t position) const {
    if (position < 0 || position >= itemCount()) {
        return nullptr;
    }
    return items_[static_cast<size_t>(position)].popup.get();
}

MenuItem* Menu::findCommand(uint32_t command) {
    return const_cast<MenuItem*>(static_cast<const Menu*>(this)->findCommand(command));
}

const MenuItem* Menu::findCommand(uint32_t command) const {
    for (const MenuItem& entry : items_) {
        if (entry.popup) {
            if (const MenuItem* inner = entry.popup->findCommand(command)) {
                return inner;
            }
        } else if (!entry.separator && entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

bool Menu::setItemText(uint32_t command, std::string_view text) {
    MenuItem* entry = findCommand(command);
    if (entry == nullptr) {
        return false;
    }
    entry->text = text;
    return true;
}

std::string Menu::itemText(uint32_t command) const {
    const MenuItem* entry = findCommand(command);
    return entry != nullptr ? entry->text : std::string();
}

bool Menu::setItemEnabled(uint32_t command, bool enabled) {
    MenuItem* entry = findCommand(command);
    if (entry == nullptr) {
        return false;
    }
    entry->enabled = enabled;
    return true;
}

bool Menu::insertItemAfter(uint32_t after, std::string_view text, uint32_t command) {
    for (size_t i = 0; i < items_.size(); ++i) {
        MenuItem& entry = items_[i];
        if (entry.popup) {
            if (entry.popup->insertItemAfter(after, text, command)) {
                return true;
            }
        } else if (!entry.separator && entry.command == after) {
            MenuItem inserted;
            inserted.text = text;
            inserted.command = command;
            items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(inserted));
            return true;
        }
    }
    return false;
}

void Menu::appendItem(std::string_view text, uint32_t command) {
    MenuItem entry;
    entry.text = text;
    entry.command = command;
    items_.push_back(std::move(entry));
}

void Menu::appendSeparator() {
    MenuItem entry;
    entry.separator = true;
    items_.push_back(std::move(entry));
}

Menu& Menu::appendPopup(std::string_view text) {
    MenuItem entry;
    entry.text = text;
    entry.popup = std::make_unique<Menu>();
    Menu& popup = *entry.popup;
    items_.push_back(std::move(entry));
    return popup;
}

Menu* loadMenu(int32_t resourceId) {
    const MenuResource* resource = findMenuResource(resourceId);
    if (resource == nullptr) {
        return nullptr;
    }
    auto* bar = new (std::nothrow) Menu;
    if (bar == nullptr) {
        return nullptr;
    }
    Menu& popup = bar->appendPopup(resource->title);
    for (const MenuResourceItem& entry : resource->items) {
        if (entry.text == nullptr) {
            popup.appendSeparator();
        } else {
            popup.appendItem(entry.text, entry.command);
        }
    }
    return bar;
}

void destroyMenu(Menu* menu) {
    delete menu;
}

} // namespace platform::saver

} // namespace quorvane
