#include "installer/StartMenu.h"

#include "platform/system/FileOperations.h"
#include "platform/system/ShellLink.h"
#include "platform/system/System.h"

#include <iterator>
#include <vector>

namespace quorvane {

namespace installer {

namespace {

using platform::system::platformFileName;

// The Start-Menu folder lives in the user's own programs folder.
constexpr uint32_t startMenuFolderMode = 0700;

// How each link appears in the menu. The program's link starts it as the link always has (its
// settings); menus also offer watching the world in a window.
platform::system::ShellLink linkFor(size_t index, const std::string& directory) {
    using platform::system::LinkAction;
    using platform::system::LinkTarget;
    platform::system::ShellLink link;
    link.target = directory + platformFileName(startMenuLinks[index].target);
    link.workingDirectory = directory;
    switch (index) {
    case 0:
        link.name = "Quorvane";
        link.comment = "Artificial life: biots feed on light, fight, mate and evolve";
        link.kind = LinkTarget::Program;
        link.icon = directory + platformFileName(iconFileName);
        link.categories = "Science;Biology;";
        link.action = LinkAction{"Window", "Watch the World in a Window", {"--window"}};
        break;
    case 1:
        link.name = "Quorvane Help";
        link.comment = "How to watch, feed and link the worlds of Quorvane";
        link.kind = LinkTarget::Document;
        link.icon = "help-browser";
        break;
    default:
        link.name = "Quorvane Readme";
        link.comment = "Installing, using and removing Quorvane";
        link.kind = LinkTarget::Document;
        link.icon = "text-x-generic";
        break;
    }
    return link;
}

std::string baseName(std::string_view systemName) {
    std::string name = platformFileName(systemName);
    return name.substr(name.rfind('/') + 1);
}

} // namespace

std::string startMenuFolder() {
    std::string programs = platform::system::programsFolder();
    return programs.empty() ? std::string() : programs + platformFileName(startMenuFolderName);
}

bool createLinks(const std::string& directory) {
    std::string folder = startMenuFolder();
    if (folder.empty() || !platform::system::createDirectories(folder, startMenuFolderMode)) {
        return false;
    }
    std::vector<std::string> entries;
    for (const StartMenuLink& link : startMenuLinks) {
        entries.push_back(baseName(link.file));
    }
    if (!platform::system::registerMenuFolder(
            baseName(startMenuFolderName), directory + platformFileName(iconFileName), entries)) {
        return false;
    }
    for (size_t i = 0; i < std::size(startMenuLinks); ++i) {
        std::string file = folder + platformFileName(startMenuLinks[i].file);
        if (platform::system::wideLength(file) > maxLinkPathLength ||
            !platform::system::saveShellLink(linkFor(i, directory), file)) {
            return false;
        }
    }
    return true;
}

void removeLinks() {
    std::string folder = startMenuFolder();
    if (folder.empty()) {
        return;
    }
    for (const StartMenuLink& link : startMenuLinks) {
        platform::system::deleteFile(folder + platformFileName(link.file));
    }
    platform::system::removeDirectory(folder);
    platform::system::unregisterMenuFolder(baseName(startMenuFolderName));
}

} // namespace installer

} // namespace quorvane
