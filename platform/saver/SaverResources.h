#pragma once
// The program's menu resources and the command numbers their items send.

#include <array>
#include <cstdint>

namespace quorvane {

namespace platform::saver {

// Commands of the saver's popup menu 126.
constexpr uint32_t commandCancel = 2; // what the Windows Cancel sends; ends the saver too
constexpr uint32_t commandExit = 8;
constexpr uint32_t commandPause = 40002;
constexpr uint32_t commandStartNew = 40007;
constexpr uint32_t commandFeedBiots = 40009;
constexpr uint32_t commandChangeSettings = 40018;
constexpr uint32_t commandWorldStatus = 40019;
// In the watching window's menu only: the paused biot under the pointer to a biot file.
constexpr uint32_t commandSaveBiot = 40031;

struct MenuResourceItem {
    const char* text = nullptr; // null: a separator
    uint32_t command = 0;
};

// A menu resource: one popup with its items.
struct MenuResource {
    int32_t id = 0;
    const char* title = "";
    std::array<MenuResourceItem, 9> items;
};

// The resource of that number, or null.
[[nodiscard]] const MenuResource* findMenuResource(int32_t id);

} // namespace platform::saver

} // namespace quorvane
