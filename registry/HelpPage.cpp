#include "registry/HelpPage.h"

#include "platform/system/Viewer.h"
#include "platform/window/MessageBox.h"
#include "registry/InstallValues.h"

#include <string>

namespace quorvane {

namespace settings {
namespace {

constexpr const char* caption = "Quorvane 3.14";

// A file URL: a section can only be reached through one. Everything but the unreserved
// characters and the slashes is percent-encoded, so a folder with blanks or '#' stays one path.
// A Windows path ("C:\Quorvane\quor31.html") becomes "file:///C:/Quorvane/quor31.html": its
// backslashes are the URL's slashes and its drive keeps the colon.
std::string fileUrl(const std::string& path, std::string_view section) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool drive = path.size() >= 2 && path[1] == ':';
    std::string url = drive ? "file:///" : "file://";
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = drive && path[i] == '\\' ? '/' : path[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~' || (drive && i == 1);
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
            " could not be opened: " + platform::system::viewerMissingReason() + ".",
        caption, platform::window::MessageIcon::Warning, platform::window::MessageButtons::Ok);
    return false;
}

} // namespace settings

} // namespace quorvane
