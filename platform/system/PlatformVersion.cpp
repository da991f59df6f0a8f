// Which platform this is: the backend's real version, unless a test has chosen another; and
// how the platform counts a text's characters.
#include "platform/system/PlatformVersionNative.h"
#include "platform/system/System.h"

#include <mutex>
#include <optional>

namespace quorvane {

namespace platform::system {

namespace {

std::mutex versionLock;
std::optional<PlatformVersion> versionForTesting; // guarded by versionLock

} // namespace

PlatformVersion platformVersion() {
    {
        std::lock_guard<std::mutex> guard(versionLock);
        if (versionForTesting) {
            return *versionForTesting;
        }
    }
    return realPlatformVersion();
}

bool isWindowsNT() {
    return platformVersion().family == PlatformFamily::WindowsNT;
}

bool isLongNamePlatform() {
    PlatformVersion version = platformVersion();
    switch (version.family) {
    case PlatformFamily::WindowsNT:
        return version.majorVersion >= 4;
    case PlatformFamily::Win32s:
        return false;
    case PlatformFamily::Other:
        return true;
    }
    return true;
}

size_t wideLength(std::string_view text) {
    size_t length = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            length += byte >= 0xF0 ? 2 : 1;
        }
    }
    return length;
}

void setWindowsNTForTesting(bool windowsNT) {
    std::lock_guard<std::mutex> guard(versionLock);
    if (windowsNT) {
        versionForTesting = PlatformVersion{PlatformFamily::WindowsNT, 4, 0};
    } else {
        versionForTesting.reset();
    }
}

void setPlatformVersionForTesting(PlatformVersion version) {
    std::lock_guard<std::mutex> guard(versionLock);
    versionForTesting = version;
}

} // namespace platform::system

} // namespace quorvane
