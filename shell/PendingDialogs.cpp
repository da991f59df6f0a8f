// Temporary stand-in for the world status dialog; see PendingDialogs.h.
#include "shell/PendingDialogs.h"

#include "platform/window/MessageBox.h"

int32_t runStatusDialog(platform::window::Window* owner, World*) {
    platform::window::messageBox(owner, "This dialog is not available yet.", "Quorvane 3.14",
                                 platform::window::MessageIcon::Information,
                                 platform::window::MessageButtons::Ok);
    return 0;
}
