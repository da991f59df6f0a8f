// The link protocol driven from buffers, without sockets: the socket functions are stand-ins that
// record every send. Covers what loopback cannot show plainly: which thread changes the gates,
// and the replies a frame sends.

#include "links/LinkManager.h"
#include "tests/links/LinkTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace quorvane {

namespace {

using namespace linktest;
namespace sockets = platform::sockets;

constexpr sockets::Socket peerSocket = 4711;

std::vector<uint8_t>& sent() {
    static std::vector<uint8_t> bytes;
    return bytes;
}
int recordSend(sockets::Socket, const char* bytes, int length, int) {
    sent().insert(sent().end(), bytes, bytes + length);
    return length;
}
int ignoreClose(sockets::Socket) {
    return 0;
}

class LinkProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        sent().clear();
        ASSERT_TRUE(world.startNetwork());
        real = world.links.api;
        world.links.api.send = recordSend;
        world.links.api.closesocket = ignoreClose;
        ConnectionSlot& slot = world.links.slots[0];
        slot.side = ConnectionSlot::sidePending; // a connection the other world made
        slot.socket = peerSocket;
        slot.status = LinkStatus::linked;
        std::snprintf(slot.host, sizeof slot.host, "10.9.8.7");
    }
    void TearDown() override {
        world.links.closeAll();
        world.links.api = real;
    }

    void feed(const std::vector<uint8_t>& bytes) {
        world.links.absorb(0, bytes.data(), int32_t(bytes.size()));
    }
    void frame() {
        world.world.lock();
        world.links.serviceAll();
        world.world.unlock();
    }

    LinkedWorld world{800, 600, "Gaia"};
    sockets::SocketApi real;
};

TEST_F(LinkProtocolTest, GatesChangeOnlyInTheSimulationThreadsFrame) {
    feed(hello(0, "Peer", 400)); // the peer's left side: this world's right side faces it
    const ConnectionSlot& slot = world.links.slots[0];
    EXPECT_EQ(slot.side, 1);
    EXPECT_STREQ(slot.peerName, "Peer");
    // The answer went out at once: this world's right side and height.
    ASSERT_EQ(sent().size(), 40u);
    EXPECT_EQ(sent()[5], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent().data() + 6)), "Gaia");
    EXPECT_EQ(sent()[32] | sent()[33] << 8, 600);
    EXPECT_EQ(world.world.rightSide.wallCount, 1); // not yet: the window's thread only asks

    frame();
    EXPECT_EQ(world.world.rightSide.wallCount, 4);
    EXPECT_EQ(world.world.rightSide.gate.top, 100);
    EXPECT_EQ(world.world.rightSide.gate.bottom, 500);

    // A second HELLO changes nothing.
    feed(hello(2, "Other", 123));
    frame();
    EXPECT_EQ(slot.side, 1);
    EXPECT_STREQ(slot.peerName, "Peer");
    EXPECT_EQ(world.world.rightSide.gate.bottom - world.world.rightSide.gate.top, 400);
}

TEST_F(LinkProtocolTest, ALinkThatEndsDiscardsItsQueuesAtOnceAndClosesAtTheFrame) {
    feed(hello(0, "Peer", 600));
    frame();
    ASSERT_NE(world.departThrough(1, 250), nullptr);
    EXPECT_EQ(world.world.rightSide.departures.count, 1);

    feed(header(7, 0)); // undefined
    EXPECT_EQ(world.links.slots[0].side, ConnectionSlot::sideFree);
    EXPECT_EQ(world.links.slots[0].status, LinkStatus::receiveFailed);
    EXPECT_EQ(world.world.rightSide.departures.count, 0);
    EXPECT_EQ(world.world.rightSide.wallCount, 4);
    frame();
    EXPECT_EQ(world.world.rightSide.wallCount, 1);
    EXPECT_EQ(world.line(1), "Error receiving from 10.9.8.7");
}

TEST_F(LinkProtocolTest, ABiotBeforeTheHelloIsRefusedOnTheNextFrame) {
    ConnectionSlot& slot = world.links.slots[0];
    slot.side = 3; // bound, as an outgoing link is before the other world's HELLO
    slot.helloSent = 1;
    std::vector<uint8_t> biot = header(1, 534);
    biot.resize(4 + 534, 0x11);
    feed(biot);
    ASSERT_EQ(slot.pendingReplyCount, 1);
    EXPECT_EQ(slot.pendingReplies[0], 3);
    EXPECT_TRUE(sent().empty());
    frame();
    EXPECT_EQ(sent(), header(3, 0));
    EXPECT_EQ(slot.pendingReplyCount, 0);
    EXPECT_EQ(world.world.bottomSide.arrivals.count, 0);
}

TEST_F(LinkProtocolTest, DiscardedBodiesAreSkippedAcrossPieces) {
    const std::vector<uint8_t> stream =
        concat({header(5, 1000), std::vector<uint8_t>(1000, 0x1F), header(4, 0)});
    for (size_t at = 0; at < stream.size(); at += 3) {
        const size_t n = std::min<size_t>(3, stream.size() - at);
        world.links.absorb(0, stream.data() + at, int32_t(n));
        if (at + n < stream.size()) {
            EXPECT_TRUE(sent().empty()) << at;
        }
    }
    EXPECT_FALSE(reportIn(sent()).empty());
    EXPECT_EQ(world.links.slots[0].side, ConnectionSlot::sidePending);
}

} // namespace

} // namespace quorvane
