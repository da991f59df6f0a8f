// A listening world against hostile peers: broken and undefined messages, wrong lengths, messages
// in tiny pieces, a promise of a long body followed by silence, a flood of connections and random
// bytes. The world must never crash or hang, and its real link (world A's right side to its left
// side) must go on working.

#include "links/LinkManager.h"
#include "platform/sockets/BuiltinSockets.h"
#include "tests/links/LinkTestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace quorvane {

namespace {

using namespace linktest;

class HostileInputTest : public LinkedPairTest {
protected:
    // B still carries biots from A and answers a monitor.
    void expectStillWorking() {
        const size_t before = b->arrived.size();
        ASSERT_NE(a->departThrough(1, 250), nullptr);
        EXPECT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return b->arrived.size() == before + 1; }));
        RawClient monitor(port);
        ASSERT_TRUE(monitor.connected());
        ASSERT_TRUE(monitor.send(header(4, 0)));
        EXPECT_TRUE(monitor.pumpUntilReceived(
            {a.get(), b.get()}, [](const auto& bytes) { return !reportIn(bytes).empty(); }));
        EXPECT_TRUE(a->linked(1));
        EXPECT_TRUE(b->linked(0));
    }

    // A record as a BIOT body, made from a biot of world A.
    std::vector<uint8_t> biotMessage() {
        Biot biot(&a->world);
        biot.createRandom();
        ByteBuffer record(534);
        biot.encode(record);
        std::vector<uint8_t> bytes = header(1, 534);
        bytes.insert(bytes.end(), record.data, record.data + record.size);
        return bytes;
    }

    bool sendInPieces(RawClient& client, const std::vector<uint8_t>& bytes, size_t piece) {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t n = std::min(piece, bytes.size() - at);
            if (!client.send(
                    std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + n)))) {
                return false;
            }
            b->pump();
        }
        return true;
    }
};

TEST_F(HostileInputTest, BrokenOrUndefinedMessagesEndOnlyTheirOwnConnection) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        LinkStatus status; // of the slot the peer had
    };
    const Case cases[] = {
        {"bad marker", header(0, 36, 0x20), LinkStatus::disconnected},
        {"bad marker after a good message", concat({header(4, 3), {1, 2, 3}, header(3, 0, 0)}),
         LinkStatus::disconnected},
        {"undefined type", header(6, 0), LinkStatus::receiveFailed},
        {"undefined type 255 with a body", concat({header(255, 2), {0, 0}}),
         LinkStatus::receiveFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient peer(port);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(peer.send(c.bytes));
        EXPECT_TRUE(peer.pumpUntilClosed({a.get(), b.get()}));
        int32_t found = 0;
        for (const ConnectionSlot& slot : b->links.slots) {
            found += slot.side == ConnectionSlot::sideFree && slot.status == c.status &&
                             std::string(slot.host) == "127.0.0.1" && slot.requestedSide == 4
                         ? 1
                         : 0;
        }
        EXPECT_GE(found, 1);
        expectStillWorking();
    }
}

TEST_F(HostileInputTest, UndefinedTypeOnALinkedConnectionEndsTheLinkWithItsText) {
    RawClient peer(port);
    ASSERT_TRUE(peer.send(hello(2, "Rogue", 800))); // its top faces B's bottom
    ASSERT_TRUE(peer.pumpUntilReceived({a.get(), b.get()},
                                       [](const auto& bytes) { return bytes.size() >= 40; }));
    EXPECT_EQ(peer.received()[5], 3);
    EXPECT_EQ(b->world.bottomSide.wallCount, 4);
    EXPECT_EQ(b->line(3), "Rogue connected from 127.0.0.1");
    ASSERT_TRUE(peer.send(header(6, 0)));
    EXPECT_TRUE(peer.pumpUntilClosed({a.get(), b.get()}));
    EXPECT_EQ(b->line(3), "Error receiving from 127.0.0.1");
    EXPECT_EQ(b->world.bottomSide.wallCount, 1);
    expectStillWorking();
}

TEST_F(HostileInputTest, WrongLengthsAreSkippedWholeAndTheStreamGoesOn) {
    RawClient peer(port);
    const std::vector<uint8_t> garbage(100, 0xAB);
    ASSERT_TRUE(peer.send(concat({
        header(0, 10),
        std::vector<uint8_t>(10, 0x1F), // HELLO of another length
        header(1, 100),
        garbage, // BIOT of another length
        header(4, 3),
        {4, 0x1F, 0}, // STATUS REQUEST with a body
        header(5, 600),
        std::vector<uint8_t>(600, 0x1F), // a STATUS REPORT: thrown away
        header(2, 0),
        header(3, 0),                       // replies with nothing in transit
        hello(0, "Peer\nNAME=forged", 320), // its left faces B's right
        header(4, 0),
    })));
    ASSERT_TRUE(peer.pumpUntilReceived({a.get(), b.get()}, [](const auto& bytes) {
        return bytes.size() > 40 && !reportIn({bytes.begin() + 40, bytes.end()}).empty();
    }));
    const std::vector<uint8_t>& got = peer.received();
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[5], 1); // B bound the connection to its right side
    const std::string report = reportIn({got.begin() + 40, got.end()});
    EXPECT_NE(report.find("SIDE_1_NAME=Peer?NAME=forged\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("\nNAME=forged"), std::string::npos);
    EXPECT_EQ(b->world.rightSide.gate.bottom - b->world.rightSide.gate.top, 320);
    EXPECT_EQ(got.size(), 40 + 4 + report.size() + 1); // one report only
    expectStillWorking();
}

TEST_F(HostileInputTest, MessagesInTinyPiecesAreHandledWhole) {
    RawClient peer(port);
    ASSERT_TRUE(sendInPieces(peer, hello(3, "Slow", 800), 1)); // its bottom faces B's top
    ASSERT_TRUE(peer.pumpUntilReceived({a.get(), b.get()},
                                       [](const auto& bytes) { return bytes.size() >= 40; }));
    EXPECT_EQ(b->line(2), "Slow connected from 127.0.0.1");
    const size_t before = b->arrived.size();
    ASSERT_TRUE(sendInPieces(peer, biotMessage(), 7));
    ASSERT_TRUE(peer.pumpUntilReceived({a.get(), b.get()},
                                       [](const auto& bytes) { return bytes.size() >= 44; }));
    const std::vector<uint8_t> reply(peer.received().begin() + 40, peer.received().end());
    EXPECT_EQ(reply, header(2, 0)); // ACCEPTED
    EXPECT_EQ(b->arrived.size(), before + 1);
    EXPECT_EQ(b->boundSlot(2)->enteredCount, 1u);
    expectStillWorking();
}

TEST_F(HostileInputTest, APromiseOfALongBodyThenSilenceHoldsOnlyItsOwnSlot) {
    RawClient report(port);
    RawClient biot(port);
    ASSERT_TRUE(report.send(header(5, 65535)));
    ASSERT_TRUE(
        biot.send(concat({hello(2, "Half", 800), header(1, 534), std::vector<uint8_t>(99, 1)})));
    pumpFor({a.get(), b.get()}, 100ms);
    expectStillWorking();
    report.takeAvailable();
    biot.takeAvailable();
    EXPECT_FALSE(report.closedByPeer());
    EXPECT_FALSE(biot.closedByPeer());
    // The half BIOT is waiting, not refused; closing drops it.
    const ConnectionSlot* half = b->boundSlot(3);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->pendingReplyCount, 0);
    EXPECT_EQ(half->receivedCount, 4 + 99);
    biot.close();
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return b->boundSlot(3) == nullptr; }));
    EXPECT_EQ(b->line(3), "Disconnected from 127.0.0.1");
    EXPECT_EQ(b->world.topSide.arrivals.count + b->world.bottomSide.arrivals.count, 0);
}

TEST_F(HostileInputTest, AFloodOfConnectionsLeavesTheWorldWorking) {
    constexpr int floodSize = 40;
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < floodSize; ++i) {
        flood.push_back(std::make_unique<RawClient>(port, RawClient::Connect::InBackground));
        if (i % 3 == 0) {
            flood.back()->send(header(4, 0)); // sent when the connection already stands
        }
        b->pump();
    }
    pumpFor({a.get(), b.get()}, 200ms);
    int32_t inUse = 0;
    for (const ConnectionSlot& slot : b->links.slots) {
        inUse += slot.side != ConnectionSlot::sideFree ? 1 : 0;
    }
    EXPECT_EQ(inUse, LinkManager::slotCount); // A's link and four of the flood
    flood.clear();
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] {
        int32_t pending = 0;
        for (const ConnectionSlot& slot : b->links.slots) {
            pending += slot.side == ConnectionSlot::sidePending ? 1 : 0;
        }
        return pending == 0;
    }));
    expectStillWorking();
}

TEST_F(HostileInputTest, RandomBytesNeverBreakTheWorld) {
    std::mt19937 random(20240613);
    for (int round = 0; round < 12; ++round) {
        RawClient peer(port);
        ASSERT_TRUE(peer.connected());
        std::vector<uint8_t> bytes(1 + random() % 3000);
        for (uint8_t& byte : bytes) {
            byte = uint8_t(random());
        }
        // Now and then a stream that starts well, so that its later bytes reach a linked slot.
        if (round % 3 == 0) {
            bytes = concat({hello(uint8_t(2 + round % 2), "Noise", int32_t(random())), bytes});
        }
        sendInPieces(peer, bytes, 1 + random() % 600);
        pumpFor({a.get(), b.get()}, 20ms);
    }
    pumpFor({a.get(), b.get()}, 100ms);
    expectStillWorking();
}

// A listening socket whose backlog is full: connects to it wait with no answer, as they do to a
// host that drops every packet.
class BlackHole {
public:
    BlackHole() {
        for (int i = 0; i < 3; ++i) {
            fillers_.push_back(
                std::make_unique<RawClient>(listener_.port, RawClient::Connect::InBackground));
        }
        std::this_thread::sleep_for(50ms); // the handshakes that fit complete
    }
    [[nodiscard]] uint16_t port() const { return listener_.port; }

private:
    RawListener listener_{0};
    std::vector<std::unique_ptr<RawClient>> fillers_;
};

// A peer that has linked its side to one of B's by HELLO and received B's HELLO back.
std::unique_ptr<RawClient> linkedPeer(uint16_t port, uint8_t side, int32_t edge,
                                      std::initializer_list<LinkedWorld*> worlds) {
    auto peer = std::make_unique<RawClient>(port);
    EXPECT_TRUE(peer->send(hello(side, "Peer", edge)));
    EXPECT_TRUE(
        peer->pumpUntilReceived(worlds, [](const auto& bytes) { return bytes.size() >= 40; }));
    return peer;
}

// Silent connections from one computer (a loopback address of their own), opened a few at a time
// while the worlds run.
class Storm {
public:
    explicit Storm(uint16_t port) : port_(port) {}
    void blow(int32_t connections, std::initializer_list<LinkedWorld*> worlds) {
        for (int32_t i = 0; i < connections; ++i) {
            clients_.push_back(
                std::make_unique<RawClient>(port_, RawClient::Connect::InBackground, "127.0.0.2"));
            if (clients_.size() > 200) {
                clients_.erase(clients_.begin()); // the client's own end of the oldest
            }
            for (LinkedWorld* w : worlds) {
                w->pump();
            }
        }
    }

    // Goes on until the peer has its HELLO back.
    bool blowUntilAnswered(RawClient& peer, std::initializer_list<LinkedWorld*> worlds) {
        for (int round = 0; round < 200; ++round) {
            blow(5, worlds);
            if (peer.pumpUntilReceived(
                    worlds, [](const auto& bytes) { return bytes.size() >= 40; }, 5ms)) {
                return true;
            }
        }
        return false;
    }

private:
    uint16_t port_;
    std::vector<std::unique_ptr<RawClient>> clients_;
};

int32_t slotsWhere(const LinkManager& links, const std::function<bool(const ConnectionSlot&)>& is) {
    int32_t n = 0;
    for (const ConnectionSlot& slot : links.slots) {
        n += is(slot) ? 1 : 0;
    }
    return n;
}

TEST_F(HostileInputTest, HostilePeersLeaveTheWorldLinkingAndAnswering) {
    // B is 800 x 400 and linked on its left side to A; the peers use its top and bottom sides.
    LinkedWorld& w = *b;
    std::initializer_list<LinkedWorld*> both = {a.get(), b.get()};
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a black-holed host",
         [&] {
             BlackHole hole;
             platform::sockets::setConnectTimeoutMs(300);
             w.connectSide(2, "127.0.0.1", hole.port());
             // Retries while the attempt waits start nothing new.
             for (int i = 0; i < 5; ++i) {
                 w.links.connectAllSides();
                 w.pump();
                 EXPECT_EQ(w.links.attemptsWaiting[2], 1);
                 EXPECT_EQ(slotsWhere(w.links,
                                      [](const ConnectionSlot& s) {
                                          return s.side == ConnectionSlot::sidePending &&
                                                 s.requestedSide == 2;
                                      }),
                           1);
             }
             expectStillWorking();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.links.attemptsWaiting[2] == 0; }));
             EXPECT_EQ(w.line(2), "Unable to connect to 127.0.0.1");
             w.links.sideEnabled[2] = 0;
             platform::sockets::setConnectTimeoutMs(0);
         }},
        {"five slow peers",
         [&] {
             w.links.handshakeTimeoutMs = 300;
             std::vector<std::unique_ptr<RawClient>> slow;
             for (int i = 0; i < 5; ++i) {
                 slow.push_back(std::make_unique<RawClient>(port));
                 slow.back()->send({0}); // a header begun, never finished
                 w.pump();
             }
             expectStillWorking(); // the monitor takes the place of the longest-waiting
             for (auto& peer : slow) {
                 EXPECT_TRUE(peer->pumpUntilClosed(both));
             }
             w.links.handshakeTimeoutMs = LinkManager::defaultHandshakeTimeoutMs;
         }},
        {"a double bind",
         [&] {
             // B's own attempt for its top side connects, but cannot report while the test holds
             // the attempts' mutex; meanwhile another world links that side in, and the attempt
             // gives its slot up at once.
             RawListener target;
             std::unique_lock<std::mutex> holdAttempt(w.links.attemptGuard->mutex);
             w.connectSide(2, "127.0.0.1", target.port);
             auto attempt = target.accept(eventGuard);
             ASSERT_NE(attempt, nullptr);
             auto twin = linkedPeer(port, 3, 800, both); // its bottom faces B's top
             holdAttempt.unlock();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.links.attemptsWaiting[2] == 0; }));
             EXPECT_TRUE(attempt->pumpUntilClosed(both));
             EXPECT_EQ(slotsWhere(w.links, [](const ConnectionSlot& s) { return s.side == 2; }), 1);
             EXPECT_EQ(w.boundSlot(2)->outgoing, 0);
             EXPECT_EQ(slotsWhere(w.links,
                                  [](const ConnectionSlot& s) {
                                      return s.status == LinkStatus::alreadyLinked &&
                                             s.side == ConnectionSlot::sideFree;
                                  }),
                       1);
             EXPECT_EQ(w.line(2), "Peer connected from 127.0.0.1");
             w.links.sideEnabled[2] = 0;
             twin->close();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.boundSlot(2) == nullptr; }));
             EXPECT_EQ(w.world.topSide.wallCount, 1);
         }},
        {"a refusal at an edge of 2000",
         [&] {
             auto wide = linkedPeer(port, 2, 2000, both); // its top faces B's bottom
             w.pump();                                    // the gate opens: x -600..1400
             ASSERT_EQ(w.world.bottomSide.gate.left, -600);
             Biot* leaving = w.departThrough(3, 1000); // beyond B's right corner
             ASSERT_NE(leaving, nullptr);
             const int32_t width = leaving->right - leaving->left;
             ASSERT_TRUE(wide->pumpUntilReceived(
                 both, [](const auto& bytes) { return bytes.size() >= 40 + 538; }));
             const size_t before = w.returned.size();
             ASSERT_TRUE(wide->send(header(3, 0)));
             ASSERT_TRUE(pumpUntil(both, [&] { return w.returned.size() == before + 1; }));
             const Biot& back = *w.returned.back();
             EXPECT_EQ(back.left, 800 - width); // along the edge: as near as the world allows
             EXPECT_EQ(back.top, 399);          // across: one unit inside, walking back in
             wide->close();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.boundSlot(3) == nullptr; }));
         }},
        {"absurd edges",
         [&] {
             for (int32_t edge : {0, -1, (1 << 20) + 1, INT32_MIN}) {
                 SCOPED_TRACE(edge);
                 RawClient odd(port);
                 ASSERT_TRUE(odd.send(hello(2, "Odd", edge)));
                 EXPECT_TRUE(odd.pumpUntilClosed(both));
                 EXPECT_TRUE(odd.received().empty()); // no HELLO back
                 EXPECT_EQ(w.world.bottomSide.wallCount, 1);
                 EXPECT_EQ(w.line(3), "Unusable edge length from 127.0.0.1");
             }
             auto longest = linkedPeer(port, 2, 1 << 20, both);
             EXPECT_TRUE(w.linked(3));
             // The same from a world that B connected out to.
             RawListener odd;
             w.connectSide(2, "127.0.0.1", odd.port);
             auto answer = odd.accept(eventGuard);
             ASSERT_NE(answer, nullptr);
             ASSERT_TRUE(answer->pumpUntilReceived(
                 both, [](const auto& bytes) { return bytes.size() >= 40; }));
             ASSERT_TRUE(answer->send(hello(3, "Odd", -600)));
             EXPECT_TRUE(answer->pumpUntilClosed(both));
             EXPECT_EQ(w.line(2), "Unusable edge length from 127.0.0.1");
             EXPECT_EQ(w.world.topSide.wallCount, 1);
             w.links.sideEnabled[2] = 0;
         }},
        {"pipelined BIOTs",
         [&] {
             auto fast = linkedPeer(port, 2, 800, both);
             w.takeArrivals = false;
             std::vector<uint8_t> twelve;
             for (int i = 0; i < 12; ++i) {
                 const std::vector<uint8_t> one = biotMessage();
                 twelve.insert(twelve.end(), one.begin(), one.end());
             }
             ASSERT_TRUE(fast->send(twelve));
             ASSERT_TRUE(fast->pumpUntilReceived(
                 both, [](const auto& bytes) { return bytes.size() >= 40 + 12 * 4; }));
             pumpFor(both, 20ms);
             const std::vector<uint8_t> replies(fast->received().begin() + 40,
                                                fast->received().end());
             ASSERT_EQ(replies.size(), 12u * 4);
             for (size_t i = 0; i < 12; ++i) {
                 EXPECT_EQ(replies[4 * i], i < 5 ? 2 : 3) << "reply " << i; // five fit the queue
             }
             EXPECT_EQ(w.boundSlot(3)->enteredCount, 5u);
             const size_t before = w.arrived.size();
             w.takeArrivals = true;
             w.pump();
             EXPECT_EQ(w.arrived.size(), before + 5);
         }},
        {"a full world",
         [&] {
             std::vector<Biot*> fillers;
             while (w.world.biotCount < World::slotCount) {
                 Biot* biot = new Biot(&w.world);
                 biot->createRandom();
                 ASSERT_NE(w.world.addBiot(biot), 0);
                 fillers.push_back(biot);
             }
             auto peer = linkedPeer(port, 2, 800, both);
             ASSERT_TRUE(peer->send(biotMessage()));
             ASSERT_TRUE(peer->pumpUntilReceived(
                 both, [](const auto& bytes) { return bytes.size() >= 44; }));
             EXPECT_EQ(peer->received()[40], 3); // REFUSED: it stays in its own world
             EXPECT_EQ(w.world.biotCount, World::slotCount);
             EXPECT_EQ(w.world.bottomSide.arrivals.count, 0);
             for (std::unique_ptr<Biot>& slot : w.world.slots) {
                 for (Biot* filler : fillers) {
                     if (slot.get() == filler) {
                         slot.reset();
                         w.world.biotCount -= 1;
                     }
                 }
             }
         }},
        {"a storm of silent connections from one computer",
         [&] {
             Storm storm(port);
             storm.blow(40, both);
             // Another world links in while the storm goes on: the storm's own give way.
             RawClient world(port, RawClient::Connect::Wait, "127.0.0.3");
             ASSERT_TRUE(world.send(hello(2, "Real", 800)));
             EXPECT_TRUE(storm.blowUntilAnswered(world, both));
             EXPECT_TRUE(w.linked(3));
             EXPECT_LE(slotsWhere(w.links,
                                  [](const ConnectionSlot& s) {
                                      return s.side == ConnectionSlot::sidePending;
                                  }),
                       3);
             world.close();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.boundSlot(3) == nullptr; }));
         }},
        {"a late HELLO in a storm",
         [&] {
             Storm storm(port);
             storm.blow(20, both);
             RawClient late(port, RawClient::Connect::Wait, "127.0.0.4");
             const auto sendAt = std::chrono::steady_clock::now() + 200ms;
             while (std::chrono::steady_clock::now() < sendAt) {
                 storm.blow(2, both); // the storm goes on while the peer says nothing
             }
             ASSERT_TRUE(late.send(hello(3, "Late", 800))); // its bottom faces B's top
             EXPECT_TRUE(storm.blowUntilAnswered(late, both));
             EXPECT_EQ(w.line(2), "Late connected from 127.0.0.4");
             late.close();
             EXPECT_TRUE(pumpUntil(both, [&] { return w.boundSlot(2) == nullptr; }));
         }},
        {"a hostage BIOT",
         [&] {
             // The peer links, takes a BIOT and answers nothing: no reply, not even a whole
             // message of its own.
             w.links.replyTimeoutMs = 300;
             auto holder = linkedPeer(port, 2, 800, both);
             w.pump();
             Biot* leaving = w.departThrough(3, 300);
             ASSERT_NE(leaving, nullptr);
             const uint32_t id = leaving->id;
             ASSERT_TRUE(holder->pumpUntilReceived(
                 both, [](const auto& bytes) { return bytes.size() >= 40 + 538; }));
             ASSERT_TRUE(holder->send(header(1, 534)));
             const size_t before = w.returned.size();
             ASSERT_TRUE(pumpUntil(both, [&] { return w.returned.size() == before + 1; }));
             EXPECT_EQ(w.returned.back()->id, id); // the biot came back
             EXPECT_EQ(w.line(3), "No reply from 127.0.0.1: the link was closed");
             EXPECT_EQ(w.world.bottomSide.wallCount, 1);
             EXPECT_TRUE(holder->pumpUntilClosed(both));
             w.links.replyTimeoutMs = LinkManager::defaultReplyTimeoutMs;
         }},
        {"a BIOT still on its way",
         [&] {
             // What this computer sends does not get out (as when its own firewall drops it),
             // while the peer's packets still come in: the peer has had no chance to answer, and
             // the link waits. Once the peer's TCP holds the whole BIOT, the time-out runs.
             static platform::sockets::SendState said;
             said = {538, 538, 65535, 100};
             w.links.replyTimeoutMs = 300;
             auto holder = linkedPeer(port, 2, 800, both);
             w.links.sendState = [](platform::sockets::Socket, platform::sockets::SendState* s) {
                 *s = said;
                 return 0;
             };
             Biot* leaving = w.departThrough(3, 300);
             ASSERT_NE(leaving, nullptr);
             pumpFor(both, 1000ms);
             ASSERT_NE(w.boundSlot(3), nullptr);
             EXPECT_EQ(w.boundSlot(3)->inTransit.get(), leaving);
             said = {0, 0, 65535, 100}; // acknowledged: the peer holds it
             const auto heldAt = std::chrono::steady_clock::now();
             const size_t before = w.returned.size();
             ASSERT_TRUE(pumpUntil(both, [&] { return w.returned.size() == before + 1; }));
             EXPECT_GE(std::chrono::steady_clock::now() - heldAt, 300ms);
             EXPECT_EQ(w.line(3), "No reply from 127.0.0.1: the link was closed");
             w.links.sendState = &platform::sockets::linkSendState;
             w.links.replyTimeoutMs = LinkManager::defaultReplyTimeoutMs;
         }},
        {"a peer that takes no more bytes",
         [&] {
             // The peer links with the smallest receive buffer, sends BIOTs that are all refused
             // and reads none of the replies, until its window is shut; the BIOT then sent to it
             // cannot go out. Its reply time-out runs all the same, and when the biot has come
             // back, nothing of its BIOT reaches the peer, however much it reads afterwards.
             w.links.replyTimeoutMs = 300;
             w.takeArrivals = false; // five queue, the rest are refused
             RawClient full(port, RawClient::Connect::Wait, nullptr, 1);
             ASSERT_TRUE(full.send(hello(2, "Full", 800)));
             ASSERT_TRUE(pumpUntil(both, [&] { return w.linked(3); }));
             std::vector<uint8_t> biots;
             for (int i = 0; i < 100; ++i) {
                 const std::vector<uint8_t> one = biotMessage();
                 biots.insert(biots.end(), one.begin(), one.end());
             }
             auto shut = [&] {
                 const ConnectionSlot* slot = w.boundSlot(3);
                 platform::sockets::SendState state;
                 return slot != nullptr && w.links.sendState(slot->socket, &state) == 0 &&
                        state.unsent > 0 && state.unsent == state.unacknowledged;
             };
             for (int round = 0; round < 40 && !shut(); ++round) {
                 ASSERT_TRUE(full.send(biots));
                 pumpFor(both, 20ms);
             }
             ASSERT_TRUE(shut());
             Biot* leaving = w.departThrough(3, 300);
             ASSERT_NE(leaving, nullptr);
             const uint32_t id = leaving->id;
             const size_t before = w.returned.size();
             w.takeArrivals = true;
             ASSERT_TRUE(pumpUntil(both, [&] { return w.returned.size() == before + 1; }));
             EXPECT_EQ(w.returned.back()->id, id);
             EXPECT_EQ(w.line(3), "No reply from 127.0.0.1: the link was closed");
             // The peer reads all it can now: its HELLO back, then replies only, and the end.
             EXPECT_TRUE(full.pumpUntilClosed(both));
             const std::vector<uint8_t>& got = full.received();
             ASSERT_GE(got.size(), 40u);
             for (size_t at = 40; at + 4 <= got.size(); at += 4) {
                 ASSERT_TRUE(got[at] == 2 || got[at] == 3)
                     << "a message of type " << int(got[at]) << " at " << at;
             }
             w.links.replyTimeoutMs = LinkManager::defaultReplyTimeoutMs;
         }},
        {"full slots and status requests",
         [&] {
             // Three attempts wait on black-holed hosts; a peer links B's right side in while
             // the attempt for it waits, and the attempt gives way: a slot stays free.
             BlackHole hole;
             platform::sockets::setConnectTimeoutMs(3000);
             for (int32_t side : {1, 2, 3}) {
                 w.connectSide(side, "127.0.0.1", hole.port());
             }
             auto right = linkedPeer(port, 0, 400, both); // its left faces B's right
             EXPECT_TRUE(w.linked(1));
             EXPECT_EQ(slotsWhere(w.links,
                                  [](const ConnectionSlot& s) {
                                      return s.side == ConnectionSlot::sideFree;
                                  }),
                       1);
             // Fifty monitors, a few at a time: more than the listening backlog at once would
             // leave some waiting on the system's resent connection requests (1 s, 3 s, 7 s...),
             // a time no answer of the world's can beat on a busy machine.
             constexpr int requests = 50;
             constexpr int atOnce = 4;
             std::vector<std::unique_ptr<RawClient>> monitors;
             std::vector<bool> sent(requests, false);
             std::vector<std::vector<uint8_t>> got(requests);
             auto answered = [&] {
                 int n = 0;
                 int waiting = 0;
                 for (size_t i = 0; i < monitors.size(); ++i) {
                     if (!sent[i]) {
                         sent[i] = monitors[i]->send(header(4, 0));
                     }
                     const std::vector<uint8_t> more = monitors[i]->takeAvailable();
                     got[i].insert(got[i].end(), more.begin(), more.end());
                     const bool report = !reportIn(got[i]).empty();
                     n += report ? 1 : 0;
                     waiting += report ? 0 : 1;
                 }
                 for (; waiting < atOnce && monitors.size() < size_t(requests); ++waiting) {
                     monitors.push_back(
                         std::make_unique<RawClient>(port, RawClient::Connect::InBackground));
                     // At once, as a monitoring program does: one that has said nothing yet may
                     // give way to the next connection.
                     sent[monitors.size() - 1] = monitors.back()->send(header(4, 0));
                 }
                 return n;
             };
             EXPECT_TRUE(pumpUntil(both, [&] { return answered() == requests; }))
                 << answered() << " of " << requests << " answered";
             for (int32_t side : {1, 2, 3}) {
                 w.links.sideEnabled[side] = 0;
             }
             right->close();
             EXPECT_TRUE(pumpUntil(both, [&] {
                 return w.boundSlot(1) == nullptr && w.links.attemptsWaiting[2] == 0 &&
                        w.links.attemptsWaiting[3] == 0;
             }));
             platform::sockets::setConnectTimeoutMs(0);
         }},
        {"a bad marker on a linked connection",
         [&] {
             auto peer = linkedPeer(port, 2, 800, both);
             w.pump();
             ASSERT_EQ(w.world.bottomSide.wallCount, 4);
             ASSERT_NE(w.departThrough(3, 300), nullptr);
             ASSERT_TRUE(peer->send(header(0, 36, 0x20)));
             // Only the notifications, no frame: the biot is still queued when the link ends.
             const auto end = std::chrono::steady_clock::now() + eventGuard;
             while (!peer->closedByPeer() && std::chrono::steady_clock::now() < end) {
                 w.window.runFor(0);
                 peer->takeAvailable();
             }
             EXPECT_EQ(w.line(3), "Disconnected from 127.0.0.1");
             EXPECT_EQ(w.world.bottomSide.departures.count, 0);
             EXPECT_EQ(w.world.bottomSide.returns.count, 1);
             const size_t before = w.returned.size();
             w.pump();
             EXPECT_EQ(w.world.bottomSide.wallCount, 1);
             EXPECT_EQ(w.returned.size(), before + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        pumpFor(both, 20ms);
        expectStillWorking();
    }
}

} // namespace

} // namespace quorvane
