#include "registry/InstallValues.h"

#include "platform/system/FileOperations.h"
#include "platform/system/System.h"
#include "platform/system/Viewer.h"
#include "registry/RegistryKey.h"

#include <cstdint>

namespace quorvane {

namespace settings {

namespace {

// "dialup" holds at most 9 characters and its zero.
constexpr size_t dialUpCapacity = 10;
// "directory" holds at most 259 characters and its zero; a character of UTF-8 takes up to three
// bytes (four for two 16-bit characters).
constexpr size_t directoryCharacters = 259;
constexpr size_t directoryCapacity = 3 * directoryCharacters + 1;
constexpr std::string_view helpFileName = "\\quor31.html";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int32_t plainDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) {
            value = INT32_MAX; // a number this long only needs to stay non-zero
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool dialUpFlagSet() {
    InstallKey key;
    char text[dialUpCapacity] = {};
    if (!key.readString("dialup", text, sizeof text)) {
        return false;
    }
    return plainDecimal(text) != 0;
}

std::string helpFilePath() {
    InstallKey key;
    char directory[directoryCapacity] = {};
    if (key.readString("directory", directory, sizeof directory) && directory[0] != '\0' &&
        platform::system::wideLength(directory) <= directoryCharacters) {
        return std::string(directory) + platform::system::platformFileName(helpFileName);
    }
    // A program run from its build or distribution folder has the page beside it; an installed
    // one finds it in the installed data folder.
    const std::string name = platform::system::platformFileName(helpFileName);
    std::string beside = platform::system::programDirectory() + name;
    if (!platform::system::canOpenForReading(beside)) {
        std::string installed = platform::system::installedDataDirectory();
        if (!installed.empty() && platform::system::canOpenForReading(installed + name)) {
            return installed + name;
        }
    }
    return beside;
}

} // namespace settings

} // namespace quorvane
