// The network settings in the store: defaults, what is kept of odd values and the round trip.

#include "links/LinkManager.h"
#include "platform/registry/RegistryStore.h"
#include "registry/RegistryKey.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvane {

namespace {

TEST(NetworkSettingsTest, MissingValuesReadAsTheDefaults) {
    TemporaryHome home;
    LinkManager links;
    links.networkEnabled = 1;
    links.sideHosts[2][0] = 'x';
    links.readSettings();
    EXPECT_EQ(links.networkEnabled, 0);
    EXPECT_EQ(links.listenEnabled, 0);
    for (uint16_t port : links.ports) {
        EXPECT_EQ(port, 613);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(links.sideHosts[i], "");
        EXPECT_EQ(links.sideEnabled[i], 0);
    }
    EXPECT_STREQ(links.libraryName, "wsock32.DLL");
}

TEST(NetworkSettingsTest, OddValuesFallBackOrKeepTheirLowBits) {
    TemporaryHome home;
    SaverKey& key = theSaverKey();
    ASSERT_TRUE(key.writeInt("LeftPort", 0x10000 + 4242)); // low 16 bits kept
    ASSERT_TRUE(key.writeString("RightPort", "700"));      // a text is no number
    ASSERT_TRUE(key.writeString("TopHost", std::string(47, 'h')));
    ASSERT_TRUE(key.writeString("BottomHost", std::string(48, 'h'))); // longer than its field
    ASSERT_TRUE(key.writeInt("LeftHost", 7));                         // a number is no text
    ASSERT_TRUE(key.writeInt("bTop", 5));
    LinkManager links;
    links.readSettings();
    EXPECT_EQ(links.ports[0], 4242);
    EXPECT_EQ(links.ports[1], 613);
    EXPECT_EQ(std::string(links.sideHosts[2]), std::string(47, 'h'));
    EXPECT_STREQ(links.sideHosts[3], "");
    EXPECT_STREQ(links.sideHosts[0], "");
    EXPECT_EQ(links.sideEnabled[2], 5);
}

TEST(NetworkSettingsTest, SavedSettingsReadBackAndTheLibraryNameIsNeverWritten) {
    TemporaryHome home;
    LinkManager saved;
    saved.networkEnabled = 1;
    saved.listenEnabled = 1;
    const uint16_t ports[5] = {1001, 1002, 1003, 1004, 65535};
    const char* hosts[4] = {"left.example", "10.0.0.2", "top", ""};
    for (int i = 0; i < 5; ++i) {
        saved.ports[i] = ports[i];
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(saved.sideHosts[i], sizeof saved.sideHosts[i], "%s", hosts[i]);
        saved.sideEnabled[i] = i % 2;
    }
    std::snprintf(saved.libraryName, sizeof saved.libraryName, "other.so");
    saved.saveSettings();

    EXPECT_EQ(theSaverKey().readInt("ListenPort", 0), 65535); // widened, not sign-extended
    char library[260] = {};
    EXPECT_FALSE(theSaverKey().readString("winsock", library, sizeof library));

    LinkManager read;
    read.readSettings();
    EXPECT_EQ(read.networkEnabled, 1);
    EXPECT_EQ(read.listenEnabled, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read.ports[i], ports[i]);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(read.sideHosts[i], hosts[i]);
        EXPECT_EQ(read.sideEnabled[i], i % 2);
    }
    EXPECT_STREQ(read.libraryName, "wsock32.DLL");
}

// A run's own links (the headless command line) are laid over whatever the store holds, and
// the store stays as it was, even where the settings are saved (start does so when the socket
// library is missing).
TEST(NetworkSettingsTest, ARunsOwnLinksSetTheStoredOnesAsideAndAreNeverWritten) {
    TemporaryHome home;
    SaverKey& key = theSaverKey();
    ASSERT_TRUE(key.writeInt("bListen", 0));
    ASSERT_TRUE(key.writeInt("ListenPort", 613));
    ASSERT_TRUE(key.writeInt("bTop", 1)); // the desktop world's own link
    ASSERT_TRUE(key.writeString("TopHost", "desktop.example"));
    ASSERT_TRUE(key.writeInt("bLeft", 1));
    ASSERT_TRUE(key.writeString("LeftHost", "old.example"));
    ASSERT_TRUE(key.writeInt("LeftPort", 800));
    ASSERT_TRUE(key.writeString("winsock", "other.so"));
    // What the store holds of the links, a missing value as -7.
    auto stored = [&key] {
        std::string values;
        for (const char* name : {"bNetwork", "bListen", "ListenPort", "bLeft", "bRight", "bTop",
                                 "bBottom", "LeftPort", "RightPort", "TopPort", "BottomPort"}) {
            values += std::string(name) + "=" + std::to_string(key.readInt(name, -7)) + " ";
        }
        for (const char* name : {"LeftHost", "RightHost", "TopHost", "BottomHost"}) {
            char text[48] = {};
            key.readString(name, text, sizeof text, "(none)");
            values += std::string(name) + "=" + text + " ";
        }
        return values;
    };
    const std::string before = stored();
    ASSERT_NE(before.find("TopHost=desktop.example"), std::string::npos) << before;

    LinkManager links;
    RunLinks run;
    run.listen = 1;
    run.listenPort = 7001;
    run.sideEnabled[0] = 1;
    std::snprintf(run.sideHosts[0], sizeof run.sideHosts[0], "127.0.0.1");
    run.sidePorts[0] = 7002;
    links.runLinks = run;
    links.readSettings();
    EXPECT_EQ(links.networkEnabled, 1) << "the store has networking off";
    EXPECT_EQ(links.listenEnabled, 1);
    EXPECT_EQ(links.ports[4], 7001);
    EXPECT_EQ(links.sideEnabled[0], 1);
    EXPECT_STREQ(links.sideHosts[0], "127.0.0.1");
    EXPECT_EQ(links.ports[0], 7002);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(links.sideEnabled[i], 0) << i;
        EXPECT_STREQ(links.sideHosts[i], "") << i;
    }
    EXPECT_STREQ(links.libraryName, "other.so") << "the socket library is no link";

    links.networkEnabled = 0;
    links.saveSettings();
    EXPECT_EQ(stored(), before);

    // Without a listening port the run does not listen, whatever the store says.
    ASSERT_TRUE(key.writeInt("bListen", 1));
    RunLinks out;
    out.sideEnabled[1] = 1;
    std::snprintf(out.sideHosts[1], sizeof out.sideHosts[1], "node2");
    out.sidePorts[1] = 7003;
    links.runLinks = out;
    links.readSettings();
    EXPECT_EQ(links.listenEnabled, 0);
    EXPECT_EQ(links.sideEnabled[0], 0);
    EXPECT_EQ(links.sideEnabled[1], 1);
    EXPECT_EQ(links.ports[1], 7003);

    links.runLinks.reset();
    links.readSettings();
    EXPECT_EQ(links.networkEnabled, 0);
    EXPECT_EQ(links.listenEnabled, 1);
    EXPECT_STREQ(links.sideHosts[2], "desktop.example");
    EXPECT_EQ(links.ports[0], 800);
}

} // namespace

} // namespace quorvane
