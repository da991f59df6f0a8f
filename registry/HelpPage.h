#pragma once
// Opening the help page for the user, at its top or at one of its sections.

#include <string_view>

namespace quorvane {

namespace platform::window {
class Window;
}

namespace settings {

// Opens the help page (helpFilePath()) in the desktop's viewer, at the section's anchor when one
// is given. When no viewer can be started, a message box owned by owner says so; false then.
bool openHelpPage(platform::window::Window* owner, std::string_view section = {});

} // namespace settings

} // namespace quorvane
