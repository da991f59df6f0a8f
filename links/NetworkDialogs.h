#pragma once
// The two dialogs of the world links: Network Settings (template 132), where the user switches
// networking and listening and names the host of each side, and World Status (template 134),
// which shows this world's numbers and each side's link, refreshed every two seconds.
//
// Both work on the one global link manager; the overloads that take a LinkManager let tests give
// them one of their own.

#include <cstdint>

class LinkManager;
class World;

namespace platform::window {
class Window;
}

// Result 1 after OK, 0 after Cancel or when the socket library could not be started.
int32_t runNetworkSettingsDialog(platform::window::Window* owner);
int32_t runNetworkSettingsDialog(platform::window::Window* owner, LinkManager& links);

// Result 2 at once without a world; 1 for OK, 0 for Cancel, Escape or the close box.
int32_t runStatusDialog(platform::window::Window* owner, World* world);
int32_t runStatusDialog(platform::window::Window* owner, World* world, LinkManager& links);

// The installer's dial-up flag ("dialup" under the InstallKey): true when the computer dials up
// to reach the network, and the "&Network..." buttons are then disabled. A missing value is false.
[[nodiscard]] bool dialUpConfigured();

// The platform's plain decimal conversion: leading blanks, an optional sign, then digits; the
// first other character ends the number. No digits reads as 0; overflow is held at the limits.
[[nodiscard]] int32_t plainDecimal(const char* text);
