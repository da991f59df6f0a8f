#pragma once
// The settings dialog (resource 2003): every setting of the settings model, erasing the saved
// population, the network settings and the help page.
//
// Two modes. Live: the saver's "&Change Settings..." opens it with the running World, whose
// parameters it edits in place (on OK, or before "Need &Help?" ends the saver). Configuration:
// opened with no World, it makes one of its own for the time it is open, with the owner window
// (which may be null) and the links handed in; that World never runs.
//
// The dialog does not know the links between worlds (links/ sits beside settings/, not below):
// the caller hands in the links the dialog's own World is made with and the "&Network..."
// button's action. The shell hands in the process's link manager and the network settings
// dialog; without them the dialog's own World has no links and the button does nothing.
//
// "Need &Help?" in live mode ends the program: after saving (when the World runs and is no
// preview) and opening the help page, it posts msgQuit to the owner window and ends the dialog
// with 0. The saver window's procedure ends the program on msgQuit.

#include "platform/dialog/Dialog.h"

#include <cstdint>

namespace quorvane {

namespace platform::window {
class Window;
}
class World;
class WorldLinks;

namespace settings {

constexpr int32_t settingsDialogId = 2003;

[[nodiscard]] platform::dialog::DialogTemplate settingsDialogTemplate();

// 1 after OK (the settings are stored, and in live mode the World has them), 0 after Cancel
// (nothing stored) or after "Need &Help?" in live mode, 2 when no World could be made.
struct NetworkAccess {
    WorldLinks* links = nullptr;
    int32_t (*openNetworkSettings)(platform::window::Window* owner) = nullptr;
};
int32_t runSettingsDialog(platform::window::Window* owner, World* world,
                          const NetworkAccess& network = {});

} // namespace settings

} // namespace quorvane
