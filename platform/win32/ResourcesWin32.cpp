// The program's resources are real resources of its module, compiled with windres from the
// script cmake/WindowsResources.cmake writes: WAVE for the sounds, PNGCURSOR and PNGICON for the
// cursor and icon images as PNG files. A name of digits only ("112") is the numbered resource, as
// the original resource ids are. The same cursors and icons are also real cursor and icon
// resources of the same numbers, for LoadCursor and LoadIcon; findResource gives the PNG images.
#include "platform/resources/EqualNoCase.h"
#include "platform/resources/Resources.h"
#include "platform/win32/WideText.h"

#include <string>
#include <windows.h>

namespace quorvane {

namespace platform::resources {

// Nothing is compiled into a table here; the module's resources take its place.
const EmbeddedResource embeddedResources[] = {{nullptr, nullptr, nullptr, 0}};

namespace {

std::string moduleType(std::string_view type) {
    if (equalNoCase(type, "CURSOR")) {
        return "PNGCURSOR";
    }
    if (equalNoCase(type, "ICON")) {
        return "PNGICON";
    }
    return std::string(type);
}

bool allDigits(std::string_view name) {
    if (name.empty() || name.size() > 5) {
        return false;
    }
    for (char c : name) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const uint8_t> findResource(std::string_view type, std::string_view name) {
    if (type.empty() || name.empty() || type.find('\0') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::wstring typeName = win32::wideText(moduleType(type));
    const std::string resourceName(name);
    HRSRC found = nullptr;
    if (allDigits(name)) {
        const unsigned long id = std::stoul(resourceName);
        if (id > 0 && id <= 0xFFFF) {
            found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), typeName.c_str());
        }
    } else {
        found = FindResourceW(nullptr, win32::wideText(resourceName).c_str(), typeName.c_str());
    }
    if (found == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return {};
    }
    // A module's resources stay mapped as long as the module is loaded: for the program, always.
    return {static_cast<const uint8_t*>(data), SizeofResource(nullptr, found)};
}

} // namespace platform::resources

} // namespace quorvane
