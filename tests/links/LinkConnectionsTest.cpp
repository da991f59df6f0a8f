// Connections over loopback between worlds in this process: the handshake, the road of a biot,
// refusals, settings changes, the slot limit, name lookup and attempts outliving their slots.

#include "links/LinkManager.h"
#include "tests/links/LinkTestSupport.h"
#include "world/PopulationFileReader.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quorvane {

namespace {

using namespace linktest;
namespace sockets = platform::sockets;

// Each gate is as long as the other world's edge and centred on its own. A's edge of 600 has its
// middle at 300, and B's edge is 400 long, so A opens 300 - 200 to 300 + 200, or 100 to 500. B's
// middle is 200 and A's edge is 600 long, which gives -100 to 500, past both of B's corners.
TEST_F(LinkedPairTest, HandshakeOpensBothGatesWithEachOthersEdgeLengths) {
    const Rect& gateA = a->world.rightSide.gate;
    EXPECT_EQ(gateA.top, 100);
    EXPECT_EQ(gateA.bottom, 500);
    EXPECT_EQ(gateA.left, 800);
    EXPECT_EQ(gateA.right, 1000);
    // An open side has four walls, the outline of the gate included; a closed one goes back to a
    // single wall, which the disconnection tests look for.
    EXPECT_EQ(a->world.rightSide.wallCount, 4);
    const Rect& gateB = b->world.leftSide.gate;
    EXPECT_EQ(gateB.top, -100); // B's whole edge is open
    EXPECT_EQ(gateB.bottom, 500);
    EXPECT_EQ(gateB.left, -200);
    EXPECT_EQ(gateB.right, 0);

    const ConnectionSlot* slotA = a->boundSlot(1);
    const ConnectionSlot* slotB = b->boundSlot(0);
    ASSERT_NE(slotA, nullptr);
    ASSERT_NE(slotB, nullptr);
    // A dialled and B accepted. The difference matters later: a change of settings closes only
    // links that this side dialled.
    EXPECT_EQ(slotA->outgoing, 1);
    EXPECT_EQ(slotB->outgoing, 0);
    EXPECT_STREQ(slotA->address, "127.0.0.1");
    EXPECT_STREQ(slotB->host, "127.0.0.1");
    // An accepted connection gets its side from the peer's HELLO, so this becomes 0 only when B
    // binds it to its left side.
    EXPECT_EQ(slotB->requestedSide, 0);
    // B has no name: A shows the connection with a capital C; B shows A's name.
    EXPECT_EQ(a->line(1), "Connected from 127.0.0.1");
    EXPECT_EQ(b->line(0), "Gaia connected from 127.0.0.1");
    EXPECT_TRUE(a->links.hasLiveLink());
    EXPECT_TRUE(b->links.hasLiveLink());
}

// The place along the edge travels as a distance from the middle, because the two edges differ in
// length. A's middle is 300, so 290 lies 10 above it; B's middle is 200, so the biot must appear
// at 190. Counted from the top corner it would wrongly be 290.
TEST_F(LinkedPairTest, BiotEntersTheOtherWorldAtTheMatchingPlace) {
    // Its box top 290: 10 above the middle of A's edge.
    Biot* leaving = a->departThrough(1, 290);
    ASSERT_NE(leaving, nullptr);
    const int32_t height = leaving->bottom - leaving->top;
    const int32_t width = leaving->right - leaving->left;
    // Wait for both ends: the biot arrives in B first, and A counts the exit only once B's
    // ACCEPTED reply has come back. Waiting for the arrival alone could check inTransit too early.
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] {
        return !b->arrived.empty() && a->boundSlot(1)->exitedCount == 1;
    }));
    ASSERT_EQ(b->arrived.size(), 1u);
    const Biot& arrived = *b->arrived[0];
    EXPECT_EQ(arrived.top, 190); // 10 above the middle of B's edge
    EXPECT_EQ(arrived.bottom - arrived.top, height);
    EXPECT_EQ(arrived.left, 1); // wholly inside B's left edge
    EXPECT_EQ(arrived.right, 1 + width);
    EXPECT_EQ(b->world.biotCount, 1);
    EXPECT_EQ(b->boundSlot(0)->enteredCount, 1u);
    EXPECT_EQ(a->boundSlot(1)->inTransit, nullptr);
}

// A refusal must undo the departure completely: the biot is back in A's population, heading the
// other way, and neither world counts a crossing.
TEST_F(LinkedPairTest, RefusedBiotComesBackThroughTheGateItLeftBy) {
    // B's arrivals for its left side are full.
    b->takeArrivals = false;
    // Five records fill the arrival queue, so the next BIOT message from A has to be refused. With
    // takeArrivals off, B's frames leave the queue full.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(b->departThrough(0, 0), nullptr); // any biot, only to fill B's queue
        b->links.lock();
        // Taken off the departure queue before any pump, so that B never sends the filler to A.
        // From here the test owns the biot and deletes it after encoding; the record stays with
        // the arrival queue.
        Biot* filler = b->world.leftSide.takeDeparture();
        auto* record = new ByteBuffer(534);
        filler->encode(*record);
        delete filler;
        ASSERT_TRUE(b->world.leftSide.queueArrival(record));
        b->links.unlock();
    }
    Biot* leaving = a->departThrough(1, 290);
    ASSERT_NE(leaving, nullptr);
    leaving->velX = 2.0f;
    leaving->velY = -1.0f;
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return !a->returned.empty(); }));
    EXPECT_TRUE(a->arrived.empty());
    const Biot& back = *a->returned[0];
    // A is 800 wide, so only one unit of the biot is inside and the rest still stands in the open
    // gate. The reversed velocity below walks it in.
    EXPECT_EQ(back.left, 799); // back inside A's right edge
    EXPECT_EQ(back.top, 290);  // where it left along the edge
    EXPECT_EQ(a->world.biotCount, 1);
    EXPECT_FLOAT_EQ(back.velX, -2.0f);
    EXPECT_FLOAT_EQ(back.velY, 1.0f);
    // A refused biot never counts as exited; the counter moves on acceptance only.
    EXPECT_EQ(a->boundSlot(1)->exitedCount, 0u);
    EXPECT_EQ(a->boundSlot(1)->inTransit, nullptr);
    EXPECT_EQ(b->boundSlot(0)->enteredCount, 0u);
    EXPECT_EQ(b->world.leftSide.arrivals.count, 5);
}

TEST_F(LinkedPairTest, StatusRequestIsAnsweredOnAPendingConnectionThatStaysOpen) {
    // One biot crosses first, so that the report has a population and an entered count other than
    // zero to show.
    a->departThrough(1, 290);
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return b->boundSlot(0)->enteredCount == 1; }));
    RawClient monitor(port);
    ASSERT_TRUE(monitor.connected());
    ASSERT_TRUE(monitor.send(header(4, 0)));
    ASSERT_TRUE(monitor.pumpUntilReceived(
        {a.get(), b.get()}, [](const auto& bytes) { return !reportIn(bytes).empty(); }));
    const std::string report = reportIn(monitor.received());
    // B has no name, so the NAME line is empty, while side 0 carries the name A gave in its HELLO.
    EXPECT_EQ(report.substr(0, 7), "\nNAME=\n");
    EXPECT_NE(report.find("POPULATION=1\n"), std::string::npos);
    EXPECT_NE(report.find("SIDE_0_NAME=Gaia\nSIDE_0_HOST=127.0.0.1\nSIDE_0_ADDRESS=127.0.0.1\n"
                          "SIDE_0_ENTERED=1\nSIDE_0_EXITED=0\n"),
              std::string::npos);
    // A header of 4 bytes, the text and one closing zero byte: exactly one report and nothing
    // after it.
    EXPECT_EQ(monitor.received().size(), 4 + report.size() + 1);
    EXPECT_EQ(monitor.received().back(), 0);
    // Leave time for a late closing to show up before checking that there was none.
    pumpFor({a.get(), b.get()}, 100ms);
    monitor.takeAvailable();
    EXPECT_FALSE(monitor.closedByPeer());
    // A's link is bound to side 0 and so is not counted; the one pending slot is the monitor's.
    int pending = 0;
    for (const ConnectionSlot& slot : b->links.slots) {
        pending += slot.side == ConnectionSlot::sidePending ? 1 : 0;
    }
    EXPECT_EQ(pending, 1);
}

TEST_F(LinkedPairTest, ChangedHostOnAnOutgoingLinkClosesItAndTriesTheNewHost) {
    ASSERT_NE(a->departThrough(1, 290), nullptr); // queued, not yet sent
    std::snprintf(a->links.sideHosts[1], sizeof a->links.sideHosts[1], "localhost");
    // The new attempt reports under linkLock: held here, it cannot bind its slot before the
    // checks of the moment after the change have looked.
    a->links.lock();
    a->links.connectAllSides();
    EXPECT_EQ(a->world.rightSide.gate.right, 0); // closed
    EXPECT_EQ(a->world.rightSide.departures.count, 0);
    EXPECT_EQ(a->world.rightSide.returns.count, 1); // the queued biot comes back
    // The old slot was released and, being the first free one, taken at once for the new host.
    EXPECT_EQ(a->boundSlot(1), nullptr);
    int32_t attempting = 0;
    for (const ConnectionSlot& slot : a->links.slots) {
        attempting += slot.side == ConnectionSlot::sidePending &&
                              slot.status == LinkStatus::connecting &&
                              std::string(slot.host) == "localhost"
                          ? 1
                          : 0;
    }
    EXPECT_EQ(attempting, 1);
    a->links.unlock();
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] {
        return a->linked(1) && b->linked(0) && std::string(a->boundSlot(1)->host) == "localhost";
    }));
    EXPECT_EQ(a->line(1), "Connected from localhost");
}

// Switching networking off stops listening and closes the links this world dialled, but leaves
// those the other world made. B accepted its link and keeps it; A dialled the same link and closes
// it.
TEST_F(LinkedPairTest, LinkMadeByTheOtherWorldSurvivesNetworkingSwitchedOff) {
    b->links.networkEnabled = 0;
    b->links.updateListening();
    b->links.connectAllSides();
    EXPECT_EQ(b->links.listenSocket, sockets::invalidSocket);
    // Gives a wrongly closed link time to be noticed at both ends.
    pumpFor({a.get(), b.get()}, 100ms);
    EXPECT_TRUE(b->linked(0));
    EXPECT_TRUE(a->linked(1));

    // This computer's own outgoing link is closed.
    a->links.networkEnabled = 0;
    a->links.connectAllSides();
    EXPECT_EQ(a->boundSlot(1), nullptr);
    EXPECT_EQ(a->world.rightSide.gate.right, 0);
    // B is told nothing by message here; it learns of the end from the closed connection.
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return b->boundSlot(0) == nullptr; }));
    EXPECT_EQ(b->line(0), "Disconnected from 127.0.0.1");
    EXPECT_EQ(b->world.leftSide.gate.right, 0);
    EXPECT_FALSE(b->links.hasLiveLink());
}

TEST_F(LinkedPairTest, HostTextsAreTrimmedOfBlanks) {
    // Blanks and tabs around the host must be ignored both when connecting and when settings are
    // compared later. If the comparison kept them, the upkeep below would see a changed host and
    // drop a good link.
    a->connectSide(2, " \t127.0.0.1  ", port); // A's top faces B's bottom
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return a->linked(2) && b->linked(3); }));
    EXPECT_STREQ(a->boundSlot(2)->host, "127.0.0.1");
    a->links.connectAllSides(); // the same host, blanks or not: the link stays
    EXPECT_TRUE(a->linked(2));
}

TEST_F(LinkedPairTest, KillingTheOtherEndClosesTheGateAndShowsTheDisconnection) {
    // Queued for departure when the link ends (no frame has sent it yet): it comes back into
    // A, not into a queue that is never sent.
    ASSERT_NE(a->departThrough(1, 290), nullptr);
    b.reset();
    // Not pumpUntil: its frames could send the queued biot before the end of the link is noticed,
    // and then there would be nothing to return.
    const auto end = std::chrono::steady_clock::now() + eventGuard;
    while (a->boundSlot(1) != nullptr && std::chrono::steady_clock::now() < end) {
        a->window.runFor(0); // the notifications only, no frame
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(a->boundSlot(1), nullptr);
    EXPECT_EQ(a->world.rightSide.departures.count, 0);
    EXPECT_EQ(a->world.rightSide.returns.count, 1);
    a->pump();
    ASSERT_EQ(a->returned.size(), 1u);
    // Compare the refused biot, whose left edge is at 799 because its gate was still open. Here
    // the gate is gone, so the whole box has to lie inside the wall.
    EXPECT_EQ(a->returned[0]->right, 799); // wholly inside: the side has closed
    ASSERT_TRUE(pumpUntil({a.get()}, [&] { return a->boundSlot(1) == nullptr; }));
    EXPECT_EQ(a->world.rightSide.gate.right, 0);
    EXPECT_EQ(a->world.rightSide.wallCount, 1);
    EXPECT_EQ(a->line(1), "Disconnected from 127.0.0.1");
}

TEST_F(LinkedPairTest, ASaveHoldsEveryBiotThatIsStillTheWorldsOnItsWay) {
    // A has sent one biot that B has not answered yet, has two more waiting to leave, and has
    // taken one in from B that is not yet born; one of its own comes back from a refusal.
    World& w = a->world;
    ASSERT_NE(a->departThrough(1, 100), nullptr);
    a->frame(); // sent: in transit until B's reply, which no frame of B's sends
    ASSERT_NE(a->boundSlot(1), nullptr);
    ASSERT_NE(a->boundSlot(1)->inTransit, nullptr);
    ASSERT_NE(a->departThrough(1, 200), nullptr);
    ASSERT_NE(a->departThrough(1, 300), nullptr);
    Biot* returning = new Biot(&w);
    returning->createRandom();
    ASSERT_TRUE(w.rightSide.queueReturn(returning));
    ASSERT_NE(b->departThrough(0, 150), nullptr);
    b->frame(); // B sends it; A queues it without a frame
    const auto end = std::chrono::steady_clock::now() + eventGuard;
    while (w.rightSide.arrivals.count == 0 && std::chrono::steady_clock::now() < end) {
        a->window.runFor(0); // the notifications only
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(w.rightSide.arrivals.count, 1);
    const std::string path = ::testing::TempDir() + "owned-on-the-way.dat";
    std::filesystem::remove(path);
    w.populationPath = path;
    ASSERT_TRUE(w.save().written);

    PopulationFileReader reader(path);
    platform::window::WindowPlacement placement;
    int32_t count = 0;
    ASSERT_TRUE(reader.readPlacement(placement));
    ASSERT_TRUE(reader.readCount(count));
    EXPECT_EQ(count, w.biotCount + 5);
    for (int32_t i = 0; i < count; ++i) {
        ByteBuffer record;
        ASSERT_EQ(reader.readRecord(record), nullptr);
        Biot biot(&w);
        biot.decode(record);
        // Every one lands inside the world when the file is loaded.
        EXPECT_GE(biot.left, 0) << "record " << i;
        EXPECT_LE(biot.right, 800) << "record " << i;
        EXPECT_GE(biot.top, 0) << "record " << i;
        EXPECT_LE(biot.bottom, 600) << "record " << i;
    }
    // Saving changed nothing on the way.
    EXPECT_EQ(w.rightSide.departures.count, 2);
    EXPECT_EQ(w.rightSide.returns.count, 1);
    EXPECT_EQ(w.rightSide.arrivals.count, 1);

    // Births fill the world: they take no slot that one of the five will need, so the save
    // holds as many biots as the slots, and a load takes every one.
    auto born = [&] {
        Biot* biot = new Biot(&w);
        biot->createRandom();
        if (w.addBiot(biot) == 0) {
            delete biot;
            return false;
        }
        return true;
    };
    while (born()) {
    }
    EXPECT_EQ(w.biotCount, World::slotCount - 5);
    ASSERT_TRUE(w.save().written);
    PopulationFileReader full(path);
    ASSERT_TRUE(full.readPlacement(placement));
    ASSERT_TRUE(full.readCount(count));
    EXPECT_EQ(count, World::slotCount);
    EXPECT_EQ(full.recordsToRead(), World::slotCount);
    // B accepts what A sends: those places are free for births, and no more.
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return a->boundSlot(1)->exitedCount >= 1; }));
    EXPECT_TRUE(born());
    while (born()) {
    }
    const platform::threads::ScopedLock queues(a->links);
    EXPECT_EQ(w.biotCount + biotsOnTheirWay(w), World::slotCount);
    std::filesystem::remove(path);
}

// With no link bound, five pending connections take up every slot. The sixth must still be served,
// at the cost of the first one only.
TEST(LinkConnectionsTest, ASixthConnectionTakesTheSlotOfTheLongestWaiting) {
    auto shown = RecordingMessageBoxes::install();
    const uint16_t port = freePort();
    LinkedWorld b(800, 400);
    ASSERT_TRUE(b.startNetwork());
    b.listenOn(port);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(clients.back()->connected());
        // One at a time, so that the first is the longest-waiting.
        ASSERT_TRUE(pumpUntil({&b}, [&] {
            int pending = 0;
            for (const ConnectionSlot& slot : b.links.slots) {
                pending += slot.side == ConnectionSlot::sidePending ? 1 : 0;
            }
            return pending == i + 1;
        }));
        // Spaces the connections out, so that their waiting times differ and the longest-waiting
        // is beyond doubt.
        std::this_thread::sleep_for(2ms);
    }
    RawClient sixth(port);
    ASSERT_TRUE(sixth.connected());
    // Being accepted is not enough: the answered request proves that the sixth connection really
    // holds a slot.
    ASSERT_TRUE(sixth.send(header(4, 0)));
    EXPECT_TRUE(
        sixth.pumpUntilReceived({&b}, [](const auto& bytes) { return !reportIn(bytes).empty(); }));
    EXPECT_TRUE(clients[0]->pumpUntilClosed({&b}));
    for (size_t i = 1; i < clients.size(); ++i) {
        // A closing is noticed by reading, so read before asking.
        clients[i]->takeAvailable();
        EXPECT_FALSE(clients[i]->closedByPeer()) << "client " << i;
    }
    // The backend is shared by the whole process; put the default back for the tests that follow.
    platform::window::installMessageBoxBackend(nullptr);
}

// Socket functions that record what the connect attempts ask of them and never touch the
// network; connect can be held until the test lets it go.
struct StubNetwork {
    // The stub functions run on the threads of the connect attempts while the test reads the
    // records, so they take this mutex and announce changes through the condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lookedUp;
    std::vector<uint32_t> connectedTo;
    std::vector<sockets::Socket> closed;
    bool holdConnect = false;
    int waitingConnects = 0;
    // Not set back by reset(), so a socket number is never handed out twice and a late close
    // cannot be mistaken for that of a newer socket.
    sockets::Socket nextSocket = 1000000;

    // One shared object, because the socket table holds plain function pointers that cannot carry
    // an object of their own.
    static StubNetwork& get() {
        static StubNetwork network;
        return network;
    }
    void reset() {
        std::lock_guard<std::mutex> hold(mutex);
        lookedUp.clear();
        connectedTo.clear();
        closed.clear();
        holdConnect = false;
        waitingConnects = 0;
    }
    // The condition is tested with the mutex held, so it must not lock the mutex itself. Returns
    // false if it still fails after eventGuard.
    template <typename Condition>
    bool waitFor(Condition condition) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, eventGuard, condition);
    }

    static sockets::HostEntry* gethostbyname(const char* name) {
        StubNetwork& net = get();
        std::lock_guard<std::mutex> hold(net.mutex);
        net.lookedUp.push_back(name);
        net.changed.notify_all();
        // The caller reads the entry after the return, so it must outlive the call; one per thread
        // keeps simultaneous lookups apart. The 2 is the IPv4 address family, the 4 the length of
        // an address in bytes.
        static thread_local char address[4] = {127, 0, 0, 2};
        static thread_local char* addresses[2] = {address, nullptr};
        static thread_local sockets::HostEntry entry{nullptr, nullptr, 2, 4, addresses};
        return &entry;
    }
    static sockets::Socket socket(int, int, int) {
        StubNetwork& net = get();
        std::lock_guard<std::mutex> hold(net.mutex);
        return net.nextSocket++;
    }
    static int connect(sockets::Socket, const sockets::SocketAddress* address, int) {
        StubNetwork& net = get();
        std::unique_lock<std::mutex> hold(net.mutex);
        net.connectedTo.push_back(address->address);
        ++net.waitingConnects;
        net.changed.notify_all();
        // Waiting gives up the mutex, so the test can inspect the records and call release()
        // meanwhile. Without a hold the call goes straight through.
        net.changed.wait(hold, [&] { return !net.holdConnect; });
        --net.waitingConnects;
        return net.holdReleasedSucceeds ? 0 : sockets::socketError;
    }
    static int closesocket(sockets::Socket s) {
        StubNetwork& net = get();
        std::lock_guard<std::mutex> hold(net.mutex);
        net.closed.push_back(s);
        net.changed.notify_all();
        return 0;
    }
    // Claims success but never delivers a notification, so a stub connection gets no incoming data
    // and no closing.
    static int asyncSelect(sockets::Socket, platform::window::Window*, uint32_t, int32_t) {
        return 0;
    }
    // Reports everything as sent, so nothing is left over for a later try.
    static int send(sockets::Socket, const char*, int length, int) { return length; }

    // The outcome of connect. It starts false and TearDown sets it false again, so in a test that
    // holds nothing each connect fails.
    bool holdReleasedSucceeds = false;

    void release(bool succeed) {
        std::lock_guard<std::mutex> hold(mutex);
        // Result and hold change under one lock, so a woken connect cannot see the old result.
        holdReleasedSucceeds = succeed;
        holdConnect = false;
        changed.notify_all();
    }
};

class StubbedAttemptTest : public ::testing::Test {
protected:
    void SetUp() override {
        shown = RecordingMessageBoxes::install();
        StubNetwork::get().reset();
        ASSERT_TRUE(world.startNetwork());
        // Saved after the real start, since the manager must be taken down with the same functions
        // it was started with.
        real = world.links.api;
        stub(world.links);
    }
    void TearDown() override {
        // The order matters: let held connects go, wait until they have left the stub, wait for
        // the attempts to finish, and only then put the real functions back.
        StubNetwork::get().release(false);
        StubNetwork::get().waitFor([] { return StubNetwork::get().waitingConnects == 0; });
        waitForAttempts(world.links);
        world.links.api = real;
        platform::window::installMessageBoxBackend(nullptr);
    }
    static void stub(LinkManager& links) {
        links.api.gethostbyname = &StubNetwork::gethostbyname;
        links.api.socket = &StubNetwork::socket;
        links.api.connect = &StubNetwork::connect;
        links.api.closesocket = &StubNetwork::closesocket;
        links.api.WSAAsyncSelect = &StubNetwork::asyncSelect;
        links.api.send = &StubNetwork::send;
    }
    // Ends with the slot taken for the side no longer pending.
    bool waitForOutcome(int32_t side) {
        return pumpUntil({&world}, [&] {
            for (const ConnectionSlot& slot : world.links.slots) {
                // requestedSide outlasts the attempt, so this matches a failed attempt, whose slot
                // is free again, as well as a bound one.
                if (slot.requestedSide == side && slot.side != ConnectionSlot::sidePending) {
                    return true;
                }
            }
            return false;
        });
    }

    std::shared_ptr<std::vector<RecordingMessageBoxes::Shown>> shown;
    LinkedWorld world{800, 600};
    sockets::SocketApi real;
};

TEST_F(StubbedAttemptTest, ShortDottedTextIsLookedUpByName) {
    struct Case {
        const char* host;
        bool lookedUp;
        uint32_t address; // in network order, as the bytes read
    };
    const Case cases[] = {
        {"1.2.3", true, 0x0200007Fu},    // the stub's answer, 127.0.0.2
        {"1.2.3.4", false, 0x04030201u}, // seven characters: taken as it is
        {"127.0.0.9", false, 0x0900007Fu},
        {"somewhere", true, 0x0200007Fu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Clears the records, so that the counts below belong to this case alone.
        StubNetwork::get().reset();
        world.connectSide(2, c.host, 4242);
        ASSERT_TRUE(waitForOutcome(2));
        EXPECT_EQ(world.line(2), std::string("Unable to connect to ") + c.host);
        StubNetwork& net = StubNetwork::get();
        // The outcome can show before the attempt has closed its socket, so this needs a wait of
        // its own.
        ASSERT_TRUE(net.waitFor([&] { return net.closed.size() == 1; })); // its own socket
        std::lock_guard<std::mutex> hold(net.mutex);
        EXPECT_EQ(net.lookedUp.size(), c.lookedUp ? 1u : 0u);
        if (c.lookedUp && !net.lookedUp.empty()) {
            EXPECT_EQ(net.lookedUp[0], c.host);
        }
        ASSERT_EQ(net.connectedTo.size(), 1u);
        EXPECT_EQ(net.connectedTo[0], c.address);
    }
}

TEST_F(StubbedAttemptTest, AttemptThatOutlivesItsSlotClosesOnlyItsOwnSocket) {
    StubNetwork& net = StubNetwork::get();
    // Set before the attempt starts, so that its connect is sure to find the hold.
    net.holdConnect = true;
    world.connectSide(3, "127.0.0.1", 4242);
    EXPECT_EQ(world.line(3), "Attempting to connect to 127.0.0.1");
    ASSERT_TRUE(net.waitFor([&] { return net.waitingConnects == 1; }));

    // Frees the slot while the attempt's thread is still inside connect; the attempt has to find
    // out for itself that nobody wants its result.
    world.links.closeAll();
    EXPECT_EQ(world.line(3), "Disconnected from 127.0.0.1");
    net.release(true); // the connect succeeds, too late
    ASSERT_TRUE(net.waitFor([&] { return net.closed.size() == 1; }));
    // Time for a wrong late report to reach a slot or the status line before both are checked.
    pumpFor({&world}, 50ms);
    for (const ConnectionSlot& slot : world.links.slots) {
        EXPECT_EQ(slot.side, ConnectionSlot::sideFree);
    }
    EXPECT_EQ(world.line(3), "Disconnected from 127.0.0.1");
}

TEST_F(StubbedAttemptTest, AttemptThatOutlivesItsManagerTouchesNothingOfIt) {
    StubNetwork& net = StubNetwork::get();
    net.holdConnect = true;
    // Keeps the guard alive past the manager, so that the test can look at it afterwards.
    std::shared_ptr<LinkManager::AttemptGuard> guard;
    {
        auto links = std::make_unique<LinkManager>();
        guard = links->attemptGuard;
        links->networkEnabled = 1;
        ASSERT_TRUE(links->start(&world.window, nullptr));
        links->networkEnabled = 1;
        stub(*links);
        links->sideEnabled[0] = 1;
        EXPECT_TRUE(links->connectSide("127.0.0.1", 0));
        ASSERT_TRUE(net.waitFor([&] { return net.waitingConnects == 1; }));
        // The manager goes with the real functions it was started with. The waiting attempt still
        // closes its socket through the stub, as the count below shows.
        links->api = real;
    } // the manager goes while its attempt waits in connect
    net.release(true);
    ASSERT_TRUE(net.waitFor([&] { return net.closed.size() == 1 && net.waitingConnects == 0; }));
    const auto end = std::chrono::steady_clock::now() + eventGuard;
    // The attempt may still be finishing after its socket is closed, and the stub does not
    // announce this counter, so it is polled.
    while (guard->running.load() > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(guard->running.load(), 0);
    // A null manager is how a late attempt learns that there is nothing left to report to.
    EXPECT_EQ(guard->manager, nullptr);
}

TEST_F(StubbedAttemptTest, AttemptThatSucceedsBindsItsSlot) {
    StubNetwork& net = StubNetwork::get();
    net.holdConnect = true;
    world.connectSide(0, "127.0.0.5", 4242);
    ASSERT_TRUE(net.waitFor([&] { return net.waitingConnects == 1; }));
    net.release(true);
    ASSERT_TRUE(waitForOutcome(0));
    EXPECT_EQ(world.line(0), "Connected from 127.0.0.5");
    world.links.lock(); // the attempt wrote the slot under the lock
    const ConnectionSlot* slot = world.boundSlot(0);
    EXPECT_NE(slot, nullptr);
    if (slot != nullptr) {
        EXPECT_EQ(slot->status, LinkStatus::linked);
        EXPECT_EQ(slot->outgoing, 1);
        EXPECT_STREQ(slot->address, "127.0.0.5");
    }
    world.links.unlock();
    // A second upkeep with the same settings leaves it in place.
    world.links.connectAllSides();
    EXPECT_EQ(world.boundSlot(0), slot);
    world.links.closeAll(); // its stub socket is closed through the stub
}

} // namespace

} // namespace quorvane
