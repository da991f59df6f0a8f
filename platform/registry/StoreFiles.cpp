#include "platform/registry/StoreFiles.h"

#include "platform/system/System.h"

namespace quorvane {

namespace platform::registry {

namespace {

constexpr const char* storeFolder = "/quorvane/";
constexpr const char* userFileName = "user.reg";
constexpr const char* machineFileName = "machine.reg";
// The user's folder is private; the machine's must be readable by every user.
constexpr uint32_t userFolderMode = 0700;
constexpr uint32_t machineFolderMode = 0755;

// A file in the user's configuration folder; nothing when there is no home folder.
std::vector<StoreFile> inConfigHome(const char* fileName) {
    std::string base = platform::system::configHome();
    if (base.empty()) {
        return {};
    }
    return {StoreFile{base + storeFolder + fileName, userFolderMode}};
}

StoreFile systemStore(const std::string& configDirectory) {
    return {configDirectory + storeFolder + machineFileName, machineFolderMode};
}

} // namespace

std::vector<StoreFile> readOrder(Root root) {
    switch (root) {
    case Root::CurrentUser:
        return inConfigHome(userFileName);
    case Root::LocalMachine: {
        std::vector<StoreFile> files = inConfigHome(machineFileName);
        for (const std::string& directory : platform::system::configDirectories()) {
            files.push_back(systemStore(directory));
        }
        return files;
    }
    }
    return {};
}

std::vector<StoreFile> writeOrder(Root root) {
    switch (root) {
    case Root::CurrentUser:
        return inConfigHome(userFileName);
    case Root::LocalMachine: {
        std::vector<StoreFile> files{systemStore(platform::system::firstConfigDirectory())};
        for (StoreFile& file : inConfigHome(machineFileName)) {
            files.push_back(std::move(file));
        }
        return files;
    }
    }
    return {};
}

} // namespace platform::registry

} // namespace quorvane
