#include "installer/Installer.h"

#include "installer/StartMenu.h"
#include "platform/system/FileOperations.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"
#include "platform/window/MessageBox.h"
#include "registry/RegistryKey.h"

#include <string>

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

void install(InstallKey& key, bool longNames, std::string_view saverName) {
    std::string directory = files::currentDirectory();
    (void)key.writeString("directory", directory);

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
        (void)files::openWithViewer(readmeFileName);
    }
}

void remove(std::string_view saverName) {
    if (!ask(removeQuestion)) {
        return;
    }
    std::string system = files::systemDirectory();
    if (!system.empty()) {
        files::deleteFile(system + files::platformFileName(saverName));
        files::deleteFile(system + files::platformFileName(populationFileName));
    }
    removeLinks();
    tell(removed, MessageIcon::Information);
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
