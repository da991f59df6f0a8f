#include "registry/HelpPage.h"

#include "platform/system/Viewer.h"
#include "platform/window/MessageBox.h"
#include "registry/InstallValues.h"

#include <string>

namespace settings {
namespace {

constexpr const char* caption = "Quorvane 3.14";

// A file URL: a section can only be reached through one. Everything but the unreserved
// characters and the slashes is percent-encoded, so a folder with blanks or '#' stays one path.
std::string fileUrl(const std::string& path, std::string_view section) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0x0F];
        }
    }
    url += '#';
    url += section;
    return url;
}

} // namespace

bool openHelpPage(platform::window::Window* owner, std::string_view section) {
    const std::string page = helpFilePath();
    if (platform::system::openWithViewer(section.empty() ? page : fileUrl(page, section))) {
        return true;
    }
    platform::window::messageBox(
        owner,
        "The help page " + page +
            " could not be opened: no viewer could be started (xdg-open is missing).",
        caption, platform::window::MessageIcon::Warning, platform::window::MessageButtons::Ok);
    return false;
}

} // namespace settings
