#pragma once
// The network settings dialog (resource 132) and the world status dialog (resource 134).

#include <cstdint>

namespace platform::window {
class Window;
}

// Opens the network settings dialog modally; 1 after OK, 0 otherwise.
int32_t runNetworkSettingsDialog(platform::window::Window* owner);
