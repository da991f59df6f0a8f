#include "registry/RegistryKey.h"

#include "tests/support/IsolatedHome.h"
#include "tests/support/TemporaryHome.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quorvane {

using platform::registry::Root;

namespace {

const std::string saverHeader = "[HKEY_CURRENT_USER\\Software\\Quorvane\\Saver\\3.1]\n";
const std::string windowHeader = "[HKEY_CURRENT_USER\\Software\\Quorvane\\Window\\3.1]\n";

class RegistryKeyTest : public ::testing::Test {
protected:
    void storeUserFile(const std::string& body) {
        writeWholeFile(home.userFile(), "REGEDIT4\n\n" + body);
    }

    TemporaryHome home;
};

} // namespace

// Constructing the key opens it and writes nothing: the key appears with its first value, so a
// program that only reads leaves no file behind.
TEST_F(RegistryKeyTest, ConstructingTheSaverKeyOpensItReadsFallBackAndWritesNothing) {
    SaverKey key;
    ASSERT_TRUE(key.isOpen());
    EXPECT_FALSE(std::filesystem::exists(home.userFile()));
    EXPECT_EQ(key.readInt("chance", 12), 12);
    EXPECT_EQ(key.readInt("lifeSpan", 9000), 9000);
    char host[48] = "";
    EXPECT_FALSE(key.readString("LeftHost", host, sizeof host));
    key.readString("winsock", host, sizeof host, "wsock32.DLL");
    EXPECT_STREQ(host, "wsock32.DLL");

    EXPECT_TRUE(key.writeInt("chance", -5));
    EXPECT_NE(readWholeFile(home.userFile()).find(saverHeader), std::string::npos);
    EXPECT_TRUE(key.writeString("LeftHost", "peer.example"));
    EXPECT_EQ(key.readInt("chance", 12), -5);
    EXPECT_TRUE(key.readString("LeftHost", host, sizeof host));
    EXPECT_STREQ(host, "peer.example");
    // A new object, as in the next run, reads the same.
    SaverKey next;
    EXPECT_EQ(next.readInt("chance", 12), -5);
}

TEST_F(RegistryKeyTest, AValueOfTheWrongTypeCountsAsMissing) {
    storeUserFile(saverHeader + "\"chance\"=\"12\"\n"
                                "\"LeftHost\"=dword:00000001\n"
                                "\"green\"=hex:04,00,00,00\n");
    SaverKey key;
    EXPECT_EQ(key.readInt("chance", 41), 41);
    EXPECT_EQ(key.readInt("green", 4), 4);
    char host[48] = "";
    EXPECT_FALSE(key.readString("LeftHost", host, sizeof host));
    EXPECT_STREQ(host, "");
    key.readString("LeftHost", host, sizeof host, "fallback");
    EXPECT_STREQ(host, "fallback");
}

TEST_F(RegistryKeyTest, ATextMustFitTheBufferWithItsZero) {
    storeUserFile(saverHeader + "\"five\"=\"12345\"\n");
    SaverKey key;
    struct Case {
        size_t capacity;
        bool read;
        const char* buffer; // after readString with the fallback "fb"
    };
    const Case cases[] = {
        {6, true, "12345"}, {7, true, "12345"}, {5, false, "fb"}, {2, false, "f"}, {1, false, ""}};
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        buffer[15] = '\0';
        EXPECT_EQ(key.readString("five", buffer, c.capacity), c.read) << c.capacity;
        if (!c.read) {
            EXPECT_EQ(std::string(buffer), std::string(15, '#')) << "left as it was";
        }
        EXPECT_EQ(key.readString("five", buffer, c.capacity, "fb"), c.read) << c.capacity;
        EXPECT_STREQ(buffer, c.buffer) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], '#') << "nothing written past the capacity";
    }
    char untouched = '#';
    EXPECT_FALSE(key.readString("five", &untouched, 0, "fb"));
    EXPECT_EQ(untouched, '#');
}

TEST_F(RegistryKeyTest, TheWindowNameHoldsAtMost23Characters) {
    struct Case {
        std::string stored;
        std::string read;
    };
    const Case cases[] = {
        {"Alpha", "Alpha"},
        {std::string(23, 'n'), std::string(23, 'n')},
        {std::string(24, 'n'), ""},
        {std::string(30, 'n'), ""},
        {"", ""},
    };
    WindowKey key;
    ASSERT_TRUE(key.isOpen());
    EXPECT_STREQ(key.readName(), "") << "missing";
    for (const Case& c : cases) {
        key.writeName("Previous");
        EXPECT_STREQ(key.readName(), "Previous");
        key.writeName(c.stored);
        EXPECT_EQ(std::string(key.readName()), c.read) << c.stored;
    }
    storeUserFile(windowHeader + "\"name\"=dword:00000001\n");
    EXPECT_STREQ(key.readName(), "") << "a number is no name";
}

TEST_F(RegistryKeyTest, OpeningAnOpenKeyDoesNotTouchTheStore) {
    RegistryKey key;
    EXPECT_FALSE(key.isOpen());
    ASSERT_TRUE(key.open(SaverKey::path, Root::CurrentUser));
    std::filesystem::remove_all(home.root() + "/config");
    EXPECT_TRUE(key.open(SaverKey::path, Root::CurrentUser));
    EXPECT_TRUE(key.open("Software\\Elsewhere", Root::LocalMachine));
    EXPECT_FALSE(std::filesystem::exists(home.root() + "/config"));
    EXPECT_FALSE(std::filesystem::exists(home.machineFile()));
}

TEST_F(RegistryKeyTest, AnUnopenedKeyReadsFallbacksAndWritesNothing) {
    storeUserFile(saverHeader + "\"chance\"=dword:00000018\n");
    const std::string before = readWholeFile(home.userFile());
    RegistryKey key;
    EXPECT_EQ(key.readInt("chance", 12), 12);
    char text[8] = "";
    EXPECT_FALSE(key.readString("chance", text, sizeof text));
    key.readString("chance", text, sizeof text, "fb");
    EXPECT_STREQ(text, "fb");
    EXPECT_FALSE(key.writeInt("chance", 1));
    EXPECT_FALSE(key.writeString("LeftHost", "x"));
    EXPECT_EQ(readWholeFile(home.userFile()), before);

    // A key that cannot be created stays unopened the same way.
    EXPECT_FALSE(key.open("bad\\\\path", Root::CurrentUser));
    EXPECT_EQ(readWholeFile(home.userFile()), before);
}

TEST_F(RegistryKeyTest, TheInstallKeyLivesUnderTheMachineRoot) {
    {
        InstallKey key;
        ASSERT_TRUE(key.isOpen());
        EXPECT_TRUE(key.writeString("directory", "/opt/quorvane"));
        EXPECT_TRUE(key.writeString("dialup", "0"));
    }
    InstallKey key;
    char directory[260] = "";
    EXPECT_TRUE(key.readString("directory", directory, sizeof directory));
    EXPECT_STREQ(directory, "/opt/quorvane");
    EXPECT_NE(readWholeFile(home.machineFile())
                  .find("[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\3.1]\n"
                        "\"directory\"=\"/opt/quorvane\"\n"
                        "\"dialup\"=\"0\"\n"),
              std::string::npos);

    // Where the system store cannot be written the values go to the user's own machine store,
    // and where that cannot be written either the key is one without rights.
    writeWholeFile(home.root() + "/file", "x");
    ScopedVariable dirs("XDG_CONFIG_DIRS", (home.root() + "/file/xdg").c_str());
    {
        InstallKey own;
        EXPECT_TRUE(own.isOpen());
        EXPECT_TRUE(own.writeString("dialup", "1"));
        EXPECT_NE(readWholeFile(home.userMachineFile()).find("\"dialup\"=\"1\""),
                  std::string::npos);
    }
    ScopedVariable config("XDG_CONFIG_HOME", (home.root() + "/file/config").c_str());
    InstallKey denied;
    EXPECT_FALSE(denied.isOpen());
    EXPECT_FALSE(denied.writeString("dialup", "1"));
}

TEST_F(RegistryKeyTest, TheProcessWideKeysWereOpenedBeforeMainAndFollowTheStore) {
    // Opened during static initialisation, in the folder this program was given before that.
    ASSERT_FALSE(isolatedHome.root().empty());
    EXPECT_TRUE(theSaverKey().isOpen());
    EXPECT_TRUE(theWindowKey().isOpen());
    // This test's store does not hold them yet: reads fall back, writes create the key.
    EXPECT_EQ(theSaverKey().readInt("chance", 12), 12);
    EXPECT_TRUE(theSaverKey().writeInt("chance", 24));
    theWindowKey().writeName("World");
    SaverKey saver;
    EXPECT_EQ(saver.readInt("chance", 12), 24);
    WindowKey window;
    EXPECT_STREQ(window.readName(), "World");
    EXPECT_EQ(&theSaverKey(), &theSaverKey());
}

} // namespace quorvane
