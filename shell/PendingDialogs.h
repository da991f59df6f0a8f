#pragma once
// Temporary: the start, settings and status dialogs are being built elsewhere. These are their
// declarations as they will be, so the saver window calls them as it will; PendingDialogs.cpp
// shows "This dialog is not available yet." until they come. Both files go when they land.

#include <cstdint>

namespace platform::window {
class Window;
}
class World;

namespace settings {

struct StartChoice {
    int32_t result = 0; // 1: start a new population with seed; 0: cancelled
    uint32_t seed = 0;
};

[[nodiscard]] StartChoice chooseStart(platform::window::Window* owner);
void applyStartChoice(const StartChoice& choice);
int32_t runSettingsDialog(platform::window::Window* owner, World* world);

} // namespace settings

int32_t runStatusDialog(platform::window::Window* owner, World* world);
