#pragma once
// The two dialogs of the world links: Network Settings (resource 132), where the user switches
// networking and listening and names the host of each side, and World Status (resource 134),
// which shows this world's numbers and each side's link, refreshed every two seconds.
//
// Both work on the one global link manager; the overloads that take a LinkManager let tests give
// them one of their own.

#include <cstdint>

namespace quorvane {

class LinkManager;
class World;

namespace platform::window {
class Window;
}

// Opens the network settings dialog modally; 1 after OK, 0 after Cancel or when the socket
// library could not be started (the dialog then closes at once).
int32_t runNetworkSettingsDialog(platform::window::Window* owner);
int32_t runNetworkSettingsDialog(platform::window::Window* owner, LinkManager& links);

// Opens the world status dialog modally: 2 at once without a world; 1 for OK, 0 for Cancel,
// Escape or the close box.
int32_t runStatusDialog(platform::window::Window* owner, World* world);
int32_t runStatusDialog(platform::window::Window* owner, World* world, LinkManager& links);

} // namespace quorvane
