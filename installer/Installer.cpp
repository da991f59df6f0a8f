#include "installer/Installer.h"

#include "installer/StartMenu.h"
#include "platform/system/AppsEntry.h"
#include "platform/system/FileOperations.h"
#include "platform/system/FileTypes.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"
#include "platform/window/MessageBox.h"
#include "registry/RegistryKey.h"

#include <string>
#include <vector>

namespace quorvane {

namespace installer {

namespace {

namespace files = platform::system;
using platform::window::MessageAnswer;
using platform::window::MessageButtons;
using platform::window::MessageIcon;

bool ask(const char* question) {
    return platform::window::messageBox(nullptr, question, caption, MessageIcon::Question,
                                        MessageButtons::YesNo) == MessageAnswer::Yes;
}

void tell(const char* text, MessageIcon icon) {
    (void)platform::window::messageBox(nullptr, text, caption, icon, MessageButtons::Ok);
}

enum class SaverCopy { Installed, AlreadyInstalled, Failed };

// Moves the saver from the distribution into the system directory, replacing one there.
SaverCopy installSaverFile(const std::string& directory, std::string_view saverName) {
    std::string system = files::systemDirectory();
    if (directory.empty() || system.empty()) {
        return SaverCopy::Failed;
    }
    std::string source = directory + files::platformFileName(distributionSaverName);
    std::string target = system + files::platformFileName(saverName);
    // Run from the system directory itself, the saver is already in place; deleting the
    // "source" would delete the installed saver.
    if (files::isSameFile(source, target)) {
        return SaverCopy::Installed;
    }
    // A second run from the same folder: the first one moved the saver away from here.
    if (!files::canOpenForReading(source) && files::canOpenForReading(target)) {
        return SaverCopy::AlreadyInstalled;
    }
    if (!files::copyFile(source, target)) {
        return SaverCopy::Failed;
    }
    files::deleteFile(source);
    return SaverCopy::Installed;
}

// Settings > Apps lists the installation for everybody when the computer's key took it, and
// for this user otherwise.
void addAppsEntry(const std::string& directory, bool forEverybody) {
    files::AppsEntry entry;
    entry.name = appsEntryName;
    entry.version = appsEntryVersion;
    entry.publisher = appsEntryPublisher;
    entry.folder = directory;
    entry.icon = directory + files::platformFileName(programFileName);
    (void)files::registerAppsEntry(entry, forEverybody ? files::AppsScope::Machine
                                                       : files::AppsScope::User);
}

// Biot files, opened from the file manager, start the program of this installation with them.
files::FileType biotFileType(const std::string& directory) {
    files::FileType type;
    type.extension = biotFileExtension;
    type.progId = biotFileProgId;
    type.description = biotFileDescription;
    type.contentType = biotFileContentType;
    type.program = directory + files::platformFileName(programFileName);
    type.arguments = biotFileArguments;
    return type;
}

void install(InstallKey& key, bool longNames, std::string_view saverName) {
    std::string directory = files::currentDirectory();
    const bool recorded = key.writeString("directory", directory);
    if (!directory.empty()) {
        addAppsEntry(directory, recorded);
        // For the user who installs, whoever else the computer's key serves: the types of files
        // are each user's own.
        (void)files::registerFileType(biotFileType(directory));
    }

    if (longNames && ask(addToStartMenuQuestion) && !createLinks(directory)) {
        tell(addToStartMenuFailed, MessageIcon::Warning);
    }

    if (ask(installSaverQuestion)) {
        (void)key.writeString("dialup", ask(dialQuestion) ? "1" : "0");
        switch (installSaverFile(directory, saverName)) {
        case SaverCopy::Installed:
            tell(saverInstalled, MessageIcon::Information);
            break;
        case SaverCopy::AlreadyInstalled:
            tell(saverAlreadyInstalled, MessageIcon::Information);
            break;
        case SaverCopy::Failed:
            tell(saverInstallFailed, MessageIcon::Warning);
            break;
        }
    }

    // The name is relative: the viewer starts in the current directory and opens the read-me
    // found there. It is not waited for, and a missing viewer is no message.
    if (files::canOpenForReading(readmeFileName)) {
        (void)files::openInTextViewer(readmeFileName);
    }
}

// Deletes the file; one that is there and stays is noted. One already gone is no matter.
void removeNoting(const std::string& path, std::vector<std::string>& left) {
    if (files::removeFile(path) == files::Removal::Refused) {
        left.push_back(path);
    }
}

void remove(std::string_view saverName) {
    if (!ask(removeQuestion)) {
        return;
    }
    std::vector<std::string> left;
    std::string system = files::systemDirectory();
    if (!system.empty()) {
        removeNoting(system + files::platformFileName(saverName), left);
    }
    // Wherever this user's population was kept, with a damaged one kept aside beside it; the
    // user's own folder goes with them when nothing else is in it.
    for (const std::string& population : files::populationFileLocations()) {
        removeNoting(population, left);
        removeNoting(population + std::string(keptAsideEnding), left);
        const std::string folder = population.substr(
            0, population.size() - files::platformFileName(populationFileName).size());
        if (folder != system) {
            (void)files::removeDirectory(folder);
        }
    }
    removeLinks();
    if (!files::removeAppsEntry()) {
        left.push_back(appsEntryItem);
    }
    if (!files::removeFileType(biotFileType(files::currentDirectory()))) {
        left.push_back(biotFileTypeItem);
    }
    if (left.empty()) {
        tell(removed, MessageIcon::Information);
        return;
    }
    std::string text = notRemovedFirst;
    for (size_t i = 0; i < left.size(); ++i) {
        text += (i == 0 ? "" : "\n") + left[i];
    }
    tell((text + notRemovedLast).c_str(), MessageIcon::Warning);
}

} // namespace

Mode modeFromArguments(int argc) {
    return argc > 1 ? Mode::Install : Mode::Remove;
}

std::string_view saverFileName(bool longNamePlatform) {
    return longNamePlatform ? longSaverName : shortSaverName;
}

int runInstaller(Mode mode) {
    bool longNames = files::isLongNamePlatform();
    std::string_view saverName = saverFileName(longNames);
    InstallKey key;
    switch (mode) {
    case Mode::Install:
        install(key, longNames, saverName);
        break;
    case Mode::Remove:
        remove(saverName);
        break;
    }
    return 0;
}

} // namespace installer

} // namespace quorvane
