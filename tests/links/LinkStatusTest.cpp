// The status texts of the sides and the plain-text status report.

#include "links/LinkManager.h"
#include "tests/links/LinkTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvane {

namespace {

using linktest::LinkedWorld;

// The buffers are local, so the line is copied into the returned string before they go. The counts
// are copied out only for a caller that passes strings for them.
std::string lineOf(const LinkManager& links, int32_t side, std::string* entered = nullptr,
                   std::string* exited = nullptr) {
    char line[LinkManager::statusTextSize];
    char in[LinkManager::statusTextSize];
    char out[LinkManager::statusTextSize];
    links.describeSide(side, line, in, out);
    if (entered != nullptr) {
        *entered = in;
    }
    if (exited != nullptr) {
        *exited = out;
    }
    return line;
}

TEST(LinkStatusTest, EveryStatusOfASlotHasItsText) {
    struct Case {
        LinkStatus status;
        const char* peerName;
        const char* text;
    };
    // A linked slot has two texts, chosen by whether the peer's name is known. The last two rows
    // are casts that must give the fallback text, so a lookup by status has to be bounded at both
    // ends, negative values included.
    const Case cases[] = {
        {LinkStatus::none, "", ""},
        {LinkStatus::linked, "", "Connected from hostA"},
        {LinkStatus::linked, "Gaia", "Gaia connected from hostA"},
        {LinkStatus::disconnected, "", "Disconnected from hostA"},
        {LinkStatus::unresolved, "", "Unable to resolve hostA"},
        {LinkStatus::cannotListen, "", "Unable to listen."},
        {LinkStatus::connectFailed, "", "Unable to connect to hostA"},
        {LinkStatus::connecting, "", "Attempting to connect to hostA"},
        {LinkStatus::sendFailed, "", "Error sending to hostA"},
        {LinkStatus::receiveFailed, "", "Error receiving from hostA"},
        {LinkStatus::alreadyLinked, "", "Already linked: closed the second link to hostA"},
        {LinkStatus::badEdge, "", "Unusable edge length from hostA"},
        {LinkStatus::noReply, "", "No reply from hostA: the link was closed"},
        {LinkStatus(12), "", "Unknown State!"},
        {LinkStatus(-1), "", "Unknown State!"},
    };
    for (const Case& c : cases) {
        // A fresh manager for each case keeps a slot or setting of one row from showing in the
        // next.
        LinkManager links;
        // Slot 3 is bound to side 2, so the slot has to be found by its side field and not by its
        // index.
        ConnectionSlot& slot = links.slots[3];
        slot.side = 2;
        slot.status = c.status;
        slot.enteredCount = 12;
        // This count is above 2147483647: printed as a signed 32-bit number it would read
        // -294967296.
        slot.exitedCount = 4000000000u;
        std::snprintf(slot.host, sizeof slot.host, "hostA");
        std::snprintf(slot.peerName, sizeof slot.peerName, "%s", c.peerName);
        std::string entered;
        std::string exited;
        EXPECT_EQ(lineOf(links, 2, &entered, &exited), c.text) << "status " << int32_t(c.status);
        // The counts are expected for every row, even for status none, whose line is empty.
        EXPECT_EQ(entered, "12");
        EXPECT_EQ(exited, "4000000000");
    }
}

TEST(LinkStatusTest, TheLongestLineFitsWhole) {
    LinkManager links;
    ConnectionSlot& slot = links.slots[0];
    slot.side = 1;
    slot.status = LinkStatus::linked;
    // The line comes to 23 + 16 + 47 = 86 characters, so statusTextSize must be at least 87 to
    // hold the terminator. The name and host fields need 24 and 48 bytes, or the texts would
    // already be cut here.
    std::snprintf(slot.peerName, sizeof slot.peerName, "%s", std::string(23, 'n').c_str());
    std::snprintf(slot.host, sizeof slot.host, "%s", std::string(47, 'h').c_str());
    EXPECT_EQ(lineOf(links, 1), std::string(23, 'n') + " connected from " + std::string(47, 'h'));
}

TEST(LinkStatusTest, SidesWithoutASlot) {
    struct Case {
        int32_t network;
        int32_t sideEnabled;
        int32_t listen;
        const char* text;
    };
    // The rows show which setting wins. With all three set, the side waits for its host and does
    // not mention listening; with the network off, the other two no longer matter. Listening shows
    // only for a side that is not enabled.
    const Case cases[] = {
        {0, 1, 1, "Not accepting connections"},
        {1, 1, 1, "Waiting to connect to hostA"},
        {1, 0, 1, "Listening for connection"},
        {1, 0, 0, "Disabled and not listening"},
    };
    for (const Case& c : cases) {
        LinkManager links;
        links.networkEnabled = c.network;
        links.listenEnabled = c.listen;
        for (int32_t i = 0; i < 4; ++i) {
            links.sideEnabled[i] = c.sideEnabled;
            std::snprintf(links.sideHosts[i], sizeof links.sideHosts[i], "hostA");
        }
        for (int32_t i = 0; i < 4; ++i) {
            // Without a slot there are no counters to show, so both texts come back empty rather
            // than "0". The "x" proves that they were overwritten.
            std::string entered = "x";
            std::string exited = "x";
            EXPECT_EQ(lineOf(links, i, &entered, &exited), c.text);
            EXPECT_EQ(entered, "");
            EXPECT_EQ(exited, "");
        }
    }
}

TEST(LinkStatusTest, TheLastSlotTakenForASideShowsWhenNoneIsBound) {
    LinkManager links;
    links.networkEnabled = 1;
    links.sideEnabled[2] = 1;
    ConnectionSlot& slot = links.slots[4];
    // Only requestedSide ties this slot to side 2; side keeps its initial value, so the slot is
    // not bound.
    slot.requestedSide = 2;
    slot.status = LinkStatus::unresolved;
    std::snprintf(slot.host, sizeof slot.host, "hostB");
    std::string entered;
    std::string exited;
    EXPECT_EQ(lineOf(links, 2, &entered, &exited), "Unable to resolve hostB");
    // The slot's own counters are shown here, still zero, unlike the empty texts of a side that
    // has no slot.
    EXPECT_EQ(entered, "0");
    EXPECT_EQ(exited, "0");

    // A slot bound to the side comes first.
    links.slots[1].side = 2;
    // Slot 4 still holds its request for side 2, so both slots match the side and the bound one
    // must win.
    links.slots[1].status = LinkStatus::connecting;
    std::snprintf(links.slots[1].host, sizeof links.slots[1].host, "hostC");
    EXPECT_EQ(lineOf(links, 2), "Attempting to connect to hostC");
}

TEST(LinkStatusTest, EmptyHostWaitsWithNothingAfterTheText) {
    LinkedWorld world(400, 300);
    ASSERT_TRUE(world.startNetwork());
    world.links.sideEnabled[0] = 1;
    // An empty host is turned down before a slot is taken. Neither side nor requestedSide changes
    // in the slots, so the line stays the waiting text instead of reporting a failed attempt.
    EXPECT_FALSE(world.links.connectSide(world.links.sideHosts[0], 0));
    for (const ConnectionSlot& slot : world.links.slots) {
        EXPECT_EQ(slot.side, ConnectionSlot::sideFree);
        EXPECT_EQ(slot.requestedSide, ConnectionSlot::sideFree);
    }
    EXPECT_EQ(world.line(0), "Waiting to connect to ");
}

// Listening wanted but the port is taken: the side says so instead of claiming to listen.
TEST(LinkStatusTest, APortThatCannotBeBoundIsShown) {
    const uint16_t port = linktest::freePort();
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Holding the port on every local address makes the manager's own bind fail whichever address
    // it uses.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    LinkedWorld world(400, 300);
    ASSERT_TRUE(world.startNetwork());
    // This must follow startNetwork(), which sets listenEnabled back to 0. Entry 4 of ports is the
    // listening port; entries 0 to 3 belong to the sides.
    world.links.listenEnabled = 1;
    world.links.ports[4] = port;
    EXPECT_FALSE(world.links.updateListening());
    EXPECT_EQ(world.line(0), "Unable to listen on port " + std::to_string(port));

    ::close(holder); // the next upkeep binds it
    // No setting changed since the failed call, so the retry rests on listenEnabled and the port
    // alone, and success must also clear the failure text.
    EXPECT_TRUE(world.links.updateListening());
    EXPECT_NE(world.links.listenSocket, platform::sockets::invalidSocket);
    EXPECT_EQ(world.line(0), "Listening for connection");
}

TEST(LinkStatusTest, ReportOfAnUnlinkedWorldHasSevenLines) {
    LinkedWorld world(400, 300, "Gaia");
    std::snprintf(world.links.localHostName, sizeof world.links.localHostName, "islay");
    std::snprintf(world.links.localAddress, sizeof world.links.localAddress, "10.1.2.3");
    // start() is not called here, so the manager gets its world by hand; the name and the counters
    // are read through it.
    world.links.world = &world.world;
    world.world.biotCount = 17;
    world.world.frameCount = 1025;
    world.world.deathsLastPeriod = 3;
    world.world.birthsLastPeriod = 5;
    char report[800];
    const int32_t length = world.links.buildStatusReport(report, sizeof report);
    const std::string expected = "\nNAME=Gaia\nHOST=islay\nADDRESS=10.1.2.3\nPOPULATION=17\n"
                                 "TICKS=1025\nDEATH_RATE=3\nBIRTH_RATE=5\n";
    EXPECT_EQ(std::string(report), expected);
    // The returned length leaves out the terminator but counts the leading newline. No slot is
    // bound, so no SIDE_ lines follow.
    EXPECT_EQ(length, int32_t(expected.size()));
}

// Long texts on all four sides pass 800 bytes: the last side blocks are left out whole.
TEST(LinkStatusTest, ReportLeavesOutWholeSideBlocksThatDoNotFit) {
    LinkedWorld world(400, 300, std::string(23, 'w').c_str());
    world.links.world = &world.world;
    std::snprintf(world.links.localHostName, sizeof world.links.localHostName, "%s",
                  std::string(47, 'l').c_str());
    for (int32_t i = 0; i < 4; ++i) {
        ConnectionSlot& slot = world.links.slots[i];
        // Slot 0 gets side 3 and slot 3 gets side 0. Blocks written in slot order would start with
        // side 3, and the checks below would fail.
        slot.side = 3 - i; // bound in another order than the sides'
        slot.enteredCount = 4000000000u;
        slot.exitedCount = 4000000000u;
        std::snprintf(slot.peerName, sizeof slot.peerName, "%s", std::string(23, 'p').c_str());
        std::snprintf(slot.host, sizeof slot.host, "%s", std::string(47, 'h').c_str());
        // The texts and counts set here are 23 + 47 + 47 + 10 + 10 = 137 characters a side, 548
        // for four sides before any label.
        std::snprintf(slot.address, sizeof slot.address, "%s", std::string(47, 'a').c_str());
    }
    char report[800];
    const int32_t length = world.links.buildStatusReport(report, sizeof report);
    const std::string text(report);
    // The length must be what was really written, not what the whole report would have needed.
    EXPECT_EQ(length, int32_t(text.size()));
    EXPECT_LT(length, 800);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("SIDE_0_EXITED=4000000000\n"), std::string::npos);
    EXPECT_NE(text.find("SIDE_1_EXITED=4000000000\n"), std::string::npos);
    // Side 2 is left open here; the loop below accepts it either whole or absent.
    EXPECT_EQ(text.find("SIDE_3_"), std::string::npos);
    // Blocks are whole: every side named has all five lines.
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = "SIDE_" + std::to_string(i) + "_";
        const bool named = text.find(prefix + "NAME=") != std::string::npos;
        // NAME and EXITED must be both present or both absent; a block cut partway would have the
        // first without the second.
        EXPECT_EQ(named, text.find(prefix + "EXITED=") != std::string::npos) << i;
    }
}

} // namespace

} // namespace quorvane
