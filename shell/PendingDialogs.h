#pragma once
// Temporary: the world status dialog is being built with the links. This is its declaration as
// it will stand in links/NetworkDialogs.h; PendingDialogs.cpp shows "This dialog is not
// available yet." until it lands, and both files go then.

#include <cstdint>

namespace platform::window {
class Window;
}
class World;

int32_t runStatusDialog(platform::window::Window* owner, World* world);
