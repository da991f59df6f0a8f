// Binding the socket library: networking off, a library that is missing or incomplete, one whose
// start-up fails, and the built-in one with the local host's name and address.

#include "links/LinkManager.h"
#include "platform/sockets/LocalInterfaces.h"
#include "registry/RegistryKey.h"
#include "tests/links/LinkTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvane {

namespace {

using linktest::RecordingMessageBoxes;
using platform::window::MessageButtons;
using platform::window::MessageIcon;

std::string fixturePath(const char* name) {
    return std::string(QUOR_BINARY_DIR) + "/tests/fixtures/" + name;
}

class SocketLayerTest : public ::testing::Test {
protected:
    void SetUp() override { shown = RecordingMessageBoxes::install(); }
    void TearDown() override { platform::window::installMessageBoxBackend(nullptr); }

    // Networking switched on in the store, with the given library.
    void storeNetworkOn(const std::string& library) {
        ASSERT_TRUE(theSaverKey().writeInt("bNetwork", 1));
        ASSERT_TRUE(theSaverKey().writeString("winsock", library));
        links.readSettings();
    }

    TemporaryHome home;
    std::shared_ptr<std::vector<RecordingMessageBoxes::Shown>> shown;
    LinkManager links;
};

TEST_F(SocketLayerTest, NetworkingOffLoadsNothingAndShowsNothing) {
    links.networkEnabled = 0;
    EXPECT_TRUE(links.start(nullptr, nullptr));
    EXPECT_FALSE(links.libraryLoaded());
    EXPECT_TRUE(shown->empty());
    links.stop(); // nothing loaded: nothing happens
    EXPECT_FALSE(links.libraryLoaded());
}

TEST_F(SocketLayerTest, MissingOrIncompleteLibraryIsToldOnceAndSwitchesNetworkingOff) {
    for (const std::string& library :
         {fixturePath("no-such-library.so"), fixturePath("sockets-lacking-connect.so")}) {
        SCOPED_TRACE(library);
        shown->clear();
        storeNetworkOn(library);
        EXPECT_FALSE(links.start(nullptr, nullptr));
        EXPECT_FALSE(links.libraryLoaded());
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->at(0).text, "Winsock is required for network operation.\n Unable to find "
                                     "and load 'wsock32.dll'");
        EXPECT_EQ(shown->at(0).caption, "Quorvane 3.14");
        EXPECT_EQ(shown->at(0).icon, MessageIcon::Warning);
        EXPECT_EQ(shown->at(0).buttons, MessageButtons::Ok);
        EXPECT_EQ(links.networkEnabled, 0);
        EXPECT_EQ(theSaverKey().readInt("bNetwork", -1), 0);

        // The next start of the simulation reads networking as off and says nothing.
        links.readSettings();
        EXPECT_TRUE(links.start(nullptr, nullptr));
        EXPECT_EQ(shown->size(), 1u);
    }
}

TEST_F(SocketLayerTest, FailedStartupIsToldEveryTimeAndKeepsTheStoredSetting) {
    storeNetworkOn(fixturePath("sockets-startup-fails.so"));
    for (int round = 0; round < 2; ++round) {
        links.readSettings();
        EXPECT_FALSE(links.start(nullptr, nullptr));
        EXPECT_FALSE(links.libraryLoaded());
        EXPECT_EQ(links.networkEnabled, 0);
        EXPECT_EQ(theSaverKey().readInt("bNetwork", -1), 1);
    }
    ASSERT_EQ(shown->size(), 2u);
    EXPECT_EQ(shown->at(0).text, "Unable to start Winsock support (10091).");
    EXPECT_EQ(shown->at(0).caption, "Quorvane 3.14");
    EXPECT_EQ(shown->at(0).buttons, MessageButtons::Ok);
}

TEST_F(SocketLayerTest, BuiltInLibraryLearnsTheLocalHost) {
    storeNetworkOn("WSOCK32.dll"); // the default name, in any case
    linktest::LinkedWorld first(300, 300);
    EXPECT_TRUE(links.start(&first.window, &first.world));
    ASSERT_TRUE(links.libraryLoaded());
    EXPECT_TRUE(shown->empty());

    char expected[256] = {};
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_STREQ(links.localHostName, expected);
    char text[128];
    links.describeLocalHost(text, sizeof text);
    if (links.localAddress[0] != '\0') {
        unsigned a, b, c, d;
        EXPECT_EQ(std::sscanf(links.localAddress, "%u.%u.%u.%u", &a, &b, &c, &d), 4);
        EXPECT_EQ(std::string(text),
                  std::string(expected) + " (" + links.localAddress + "), port 613");
    } else {
        EXPECT_EQ(std::string(text), std::string(expected) + ", port 613");
    }

    // A second start only takes the new window and world.
    linktest::LinkedWorld second(300, 300);
    EXPECT_TRUE(links.start(&second.window, &second.world));
    EXPECT_EQ(links.window, &second.window);
    EXPECT_EQ(links.world, &second.world);

    links.stop();
    EXPECT_FALSE(links.libraryLoaded());
    links.stop();
    EXPECT_FALSE(links.libraryLoaded());
}

TEST_F(SocketLayerTest, HostWithoutAddressIsDescribedByItsNameAlone) {
    std::snprintf(links.localHostName, sizeof links.localHostName, "islay");
    links.localAddress[0] = '\0';
    char text[128];
    links.describeLocalHost(text, sizeof text);
    EXPECT_STREQ(text, "islay, port 613");
    std::snprintf(links.localAddress, sizeof links.localAddress, "10.1.2.3");
    links.ports[4] = 6130;
    links.describeLocalHost(text, sizeof text);
    EXPECT_STREQ(text, "islay (10.1.2.3), port 6130");
}

TEST(LocalAddress, ALoopbackNameShowsTheFirstOtherInterface) {
    const auto address = [](unsigned a, unsigned b, unsigned c, unsigned d) {
        const unsigned char bytes[4] = {uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
        uint32_t value = 0;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    };
    static uint32_t found = 0;
    static int asked = 0;
    const auto lookup = +[]() {
        ++asked;
        return found;
    };
    struct Case {
        uint32_t resolved, interface, want;
        int asked;
    };
    const Case cases[] = {
        {address(127, 0, 1, 1), address(10, 0, 0, 5), address(10, 0, 0, 5), 1}, // Debian's hosts
        {address(127, 0, 0, 1), 0, address(127, 0, 0, 1), 1}, // nothing better: as it was
        {address(192, 168, 1, 2), address(10, 0, 0, 5), address(192, 168, 1, 2), 0},
    };
    for (const Case& c : cases) {
        found = c.interface;
        asked = 0;
        EXPECT_EQ(LinkManager::reachableAddress(c.resolved, lookup), c.want);
        EXPECT_EQ(asked, c.asked);
    }
    // This machine's own first interface, when it has one, is not a loopback address.
    const uint32_t own = platform::sockets::firstNonLoopbackAddress();
    EXPECT_NE(reinterpret_cast<const unsigned char*>(&own)[0], 127);
}

} // namespace

} // namespace quorvane
