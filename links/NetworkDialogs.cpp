// Until the network settings dialog is built, its button says so.
#include "links/NetworkDialogs.h"

#include "platform/window/MessageBox.h"

int32_t runNetworkSettingsDialog(platform::window::Window* owner) {
    using namespace platform::window;
    messageBox(owner, "Network settings are not available yet.", "Quorvane 3.14",
               MessageIcon::Information, MessageButtons::Ok);
    return 0;
}
