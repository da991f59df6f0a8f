// The program's resources as the platform sees them: the sounds and images by name through
// findResource, the cursors and icons as real cursor and icon resources, and what Windows reads
// of a program: its icon in every size the shell shows, its version, its manifest, and the
// saver's name for the screen-saver list.
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace {

using platform::resources::findResource;

TEST(ResourcesWin32, NamesAndNumbersFindTheModulesResources) {
    struct Case {
        const char* type;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"WAVE", "BEGIN", true}, {"wave", "slurp", true},  {"CURSOR", "112", true},
        {"ICON", "139", true},   {"WAVE", "MATE", false},  {"CURSOR", "113", false},
        {"CURSOR", "0", false},  {"ICON", "99999", false}, {"", "BEGIN", false},
        {"WAVE", "", false},     {"MENU", "126", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!findResource(c.type, c.name).empty(), c.found) << c.type << " " << c.name;
    }
    const auto begin = findResource("WAVE", "begin");
    ASSERT_GE(begin.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(begin.data()), 4), "RIFF");
}

TEST(ResourcesWin32, CursorsAndIconsAreRealWithTheirHotspots) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    for (int id : {112, 121}) {
        HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(id));
        ASSERT_NE(cursor, nullptr) << id;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(cursor, &info)) << id;
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 16u);
        EXPECT_EQ(info.yHotspot, 16u);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        // The image itself starts with the hotspot the cursor file gave it.
        HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(12));
        ASSERT_NE(group, nullptr);
        auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
        const int image = LookupIconIdFromDirectoryEx(directory, FALSE, 32, 32, 0);
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(image), MAKEINTRESOURCEA(1));
        ASSERT_NE(found, nullptr);
        const auto* hotspot = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
        EXPECT_EQ(hotspot[0], 16);
        EXPECT_EQ(hotspot[1], 16);
    }
    for (int id : {1, 135, 136, 137, 138, 139}) {
        EXPECT_NE(LoadIconA(module, MAKEINTRESOURCEA(id)), nullptr) << id;
    }
}

// The shell picks the program's icon (resource 1) in the size it shows: 16, 32, 48 or 256.
TEST(ResourcesWin32, TheProgramsIconHoldsEverySizeTheShellShows) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    const WORD count = reinterpret_cast<const WORD*>(directory)[2];
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const BYTE width = directory[6 + 14 * i]; // the group's entries are 14 bytes each
        sizes.insert(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
    for (int size : {16, 32, 48, 256}) {
        HICON icon = static_cast<HICON>(
            LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        EXPECT_NE(icon, nullptr) << size;
        DestroyIcon(icon);
    }
}

TEST(ResourcesWin32, TheVersionTheManifestAndTheSaversName) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    wchar_t name[64] = {};
    EXPECT_GT(LoadStringW(module, 1, name, 64), 0);
    EXPECT_STREQ(name, L"Quorvane 3.14") << "what the screen-saver list shows";

    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part : {"Microsoft.Windows.Common-Controls", "PerMonitorV2", "true/pm",
                             "requestedExecutionLevel"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }

    wchar_t file[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, file, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 3);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 14);
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_STREQ(product, L"Quorvane");
}

} // namespace

} // namespace quorvane
