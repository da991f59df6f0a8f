#include "platform/system/System.h"

#include "tests/support/TemporaryHome.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvane {

using namespace platform::system;

TEST(System, FoldersFollowTheBaseDirectoryRules) {
    TemporaryHome home;
    EXPECT_EQ(configHome(), home.root() + "/config");
    EXPECT_EQ(firstConfigDirectory(), home.root() + "/etc-xdg");
    EXPECT_EQ(programsFolder(), home.root() + "/data/applications");
    EXPECT_FALSE(std::filesystem::exists(home.root() + "/data/quorvane"));
    EXPECT_EQ(systemDirectory(), home.root() + "/data/quorvane");
    EXPECT_TRUE(std::filesystem::is_directory(home.root() + "/data/quorvane")) << "made on use";
    EXPECT_EQ(populationFilePath(), home.root() + "/data/quorvane/quor31.dat");

    // Unset, empty or relative variables give the defaults.
    ScopedVariable fakeHome("HOME", (home.root() + "/home").c_str());
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedVariable config("XDG_CONFIG_HOME", value);
        ScopedVariable data("XDG_DATA_HOME", value);
        ScopedVariable dirs("XDG_CONFIG_DIRS", value);
        EXPECT_EQ(configHome(), home.root() + "/home/.config");
        EXPECT_EQ(dataHome(), home.root() + "/home/.local/share");
        EXPECT_EQ(firstConfigDirectory(), "/etc/xdg");
        EXPECT_EQ(configDirectories(), std::vector<std::string>{"/etc/xdg"});
        EXPECT_EQ(systemDirectory(), home.root() + "/home/.local/share/quorvane");
    }
    ScopedVariable dirs("XDG_CONFIG_DIRS", "relative::/first:/second:");
    EXPECT_EQ(firstConfigDirectory(), "/first");
    EXPECT_EQ(configDirectories(), (std::vector<std::string>{"/first", "/second"}));
}

TEST(System, FileNamesAndTheCurrentDirectory) {
    EXPECT_EQ(platformFileName("\\Quorvane 3,1.scr"), "/Quorvane 3,1.scr");
    EXPECT_EQ(platformFileName("a\\b\\c"), "a/b/c");
    EXPECT_EQ(currentDirectory(), std::filesystem::current_path().string());
    TemporaryHome home;
    std::string file = home.root() + "/file";
    writeWholeFile(file, "x");
    EXPECT_FALSE(createDirectories(file + "/below", 0700));
    EXPECT_TRUE(createDirectories(home.root() + "/a/b/c", 0700));
    EXPECT_TRUE(std::filesystem::is_directory(home.root() + "/a/b/c"));
}

TEST(System, PlatformVersion) {
    EXPECT_FALSE(isWindowsNT());
    EXPECT_TRUE(isLongNamePlatform());
    setWindowsNTForTesting(true);
    EXPECT_TRUE(isWindowsNT());
    EXPECT_TRUE(isLongNamePlatform());

    struct Case {
        PlatformVersion version;
        bool windowsNT;
        bool longNames;
    };
    const Case cases[] = {
        {{PlatformFamily::WindowsNT, 3, 51}, true, false},
        {{PlatformFamily::WindowsNT, 4, 0}, true, true},
        {{PlatformFamily::WindowsNT, 5, 1}, true, true},
        {{PlatformFamily::Win32s, 1, 30}, false, false},
        {{PlatformFamily::Other, 6, 1}, false, true},
    };
    for (const Case& c : cases) {
        setPlatformVersionForTesting(c.version);
        EXPECT_EQ(isWindowsNT(), c.windowsNT) << c.version.majorVersion;
        EXPECT_EQ(isLongNamePlatform(), c.longNames) << c.version.majorVersion;
    }
    setWindowsNTForTesting(false);
    EXPECT_FALSE(isWindowsNT());
    EXPECT_EQ(platformVersion().family, PlatformFamily::Other);
}

} // namespace quorvane
