// Temporary stand-ins for the dialogs being built elsewhere; see PendingDialogs.h.
#include "shell/PendingDialogs.h"

#include "platform/window/MessageBox.h"

namespace {

void notAvailable(platform::window::Window* owner) {
    platform::window::messageBox(owner, "This dialog is not available yet.", "Quorvane 3.14",
                                 platform::window::MessageIcon::Information,
                                 platform::window::MessageButtons::Ok);
}

} // namespace

namespace settings {

StartChoice chooseStart(platform::window::Window* owner) {
    notAvailable(owner);
    return {};
}

void applyStartChoice(const StartChoice&) {}

int32_t runSettingsDialog(platform::window::Window* owner, World*) {
    notAvailable(owner);
    return 0;
}

} // namespace settings

int32_t runStatusDialog(platform::window::Window* owner, World*) {
    notAvailable(owner);
    return 0;
}
