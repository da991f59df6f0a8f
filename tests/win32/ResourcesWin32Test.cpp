// The program's resources as the platform sees them: the sounds and images by name through
// findResource, and the cursors and icons as real cursor and icon resources.
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>
#include <windows.h>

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

} // namespace
