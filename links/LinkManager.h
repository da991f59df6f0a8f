#pragma once
// The one global object of the world links: five connection slots, the listening socket, the
// socket library binding, the network settings and the link lock. The simulation thread takes
// linkLock only while it already holds the World's lock; no path takes the World's lock while
// holding linkLock.

#include "base/ByteBuffer.h"
#include "links/RunLinks.h"
#include "platform/sockets/SocketApi.h"
#include "platform/threads/Relaxed.h"
#include "platform/threads/Threads.h"
#include "world/WorldLinks.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvane {

namespace platform::window {
class Window;
}
namespace platform::dialog {
class Dialog;
}

class Biot;
class World;

// What a slot shows for its side (LinkStatusTexts): the state of its link, or how the last
// attempt or link ended. The numbers are the status codes the slot has always had.
enum class LinkStatus : int32_t {
    none = 0,          // nothing to show yet
    linked = 1,        // a link is up: "Connected from"
    disconnected = 2,  // the link ended
    unresolved = 3,    // the host name of an attempt could not be resolved
    cannotListen = 4,  // an accepted connection could not be taken on
    connectFailed = 5, // an attempt could not reach the other world
    connecting = 6,    // an attempt is under way
    sendFailed = 7,    // the link ended on an error while sending
    receiveFailed = 8, // the link ended on an error while receiving
    alreadyLinked = 9, // an attempt completed for a side another link holds
    badEdge = 10,      // the other world's HELLO gave an edge no world can have
    noReply = 11,      // a biot sent got no reply in time from a reachable peer
};

struct ConnectionSlot {
    static constexpr int32_t sideFree = 4;
    static constexpr int32_t sidePending = -1;

    platform::sockets::Socket socket = platform::sockets::invalidSocket;
    platform::threads::Relaxed<int32_t> side = sideFree;
    platform::threads::Relaxed<LinkStatus> status = LinkStatus::none;
    platform::threads::Relaxed<int32_t> requestedSide = sideFree;
    int32_t helloSent = 0;
    int32_t helloReceived = 0;
    // Replies owed for the biots received, oldest first (2 accepted, 3 refused): every BIOT gets
    // its own, even when a peer sends several at once. Sent by the next frame, or at once when
    // the list is full.
    static constexpr int32_t replyCapacity = 8;
    uint8_t pendingReplies[replyCapacity] = {};
    int32_t pendingReplyCount = 0;
    // The biot sent and not yet answered for: destroyed when accepted, returned when refused,
    // when no reply comes in time, or when the link ends first. It is this world's until the
    // other world says ACCEPTED. sentAt is the tick count when it went out; sentAfter counts the
    // bytes given to the socket after its BIOT (replies, a status report), so that the socket's
    // own counts tell how much of the BIOT itself has gone out and been acknowledged.
    std::unique_ptr<Biot> inTransit;
    uint32_t sentAt = 0;
    int32_t sentAfter = 0;
    // Set, with the tick count, once the other computer holds the whole BIOT (its TCP has
    // acknowledged every byte) or takes no more bytes at all: from then on the reply is the
    // other world's to give, and the reply time-out runs.
    int32_t replyAwaited = 0;
    uint32_t awaitedSince = 0;
    platform::threads::Relaxed<uint32_t> exitedCount = 0;
    platform::threads::Relaxed<uint32_t> enteredCount = 0;
    char peerName[24] = {};
    char host[48] = {};
    char address[48] = {};
    int32_t outgoing = 0;
    // An accepted connection, the tick count when it was accepted, and whether it has sent a
    // valid HELLO or STATUS REQUEST; one that has not within handshakeTimeoutMs is closed.
    int32_t incoming = 0;
    uint32_t acceptedAt = 0;
    int32_t greeted = 0;
    // The other end's IPv4 address of an accepted connection (network byte order): connections
    // not yet linked give way by source, so that one computer cannot crowd the others out.
    uint32_t source = 0;
    // Bumped at every release, so a connect attempt touches its slot only while it still owns it.
    uint32_t generation = 0;

    // The message being collected from the stream: its header and, for the two messages whose
    // bodies are handled (HELLO and BIOT), its body. Every other body is skipped as it arrives,
    // so nothing larger than the largest handled message is ever held. Guarded by linkLock;
    // emptied at every release.
    static constexpr int32_t headerSize = 4;
    static constexpr int32_t largestHandledBody = 534; // a BIOT's record
    uint8_t received[headerSize + largestHandledBody] = {};
    int32_t receivedCount = 0;
    int32_t skipCount = 0; // bytes of a discarded body still to come
};

class QUOR_CAPABILITY("mutex") LinkManager final : public WorldLinks {
public:
    static constexpr int32_t slotCount = 5;
    static constexpr uint16_t defaultPort = 613;
    // An accepted connection that has sent no valid HELLO or STATUS REQUEST within this long is
    // closed: a peer that connects and stays silent would otherwise hold a slot for good.
    static constexpr uint32_t defaultHandshakeTimeoutMs = 5000;
    // A biot whose whole BIOT the other computer holds and that is not answered within this
    // long, while that computer still acknowledges what this one sends, is held by a peer that
    // will not answer: the link is broken and the biot comes back. So is one that a peer which
    // takes no more bytes keeps from going out. A BIOT still on its way (not sent at all, or sent
    // and not acknowledged) waits for TCP to give the link up, and so does any link while the
    // other computer acknowledges nothing: the silence is the network's, and the BIOT may yet
    // arrive, or the reply. Where the socket library cannot tell, the time-out runs from the send.
    static constexpr uint32_t defaultReplyTimeoutMs = 10000;
    // The other computer counts as unreachable when its TCP has acknowledged nothing for this
    // long; the sockets' keep-alive probes ask it every second while the link is idle.
    static constexpr int32_t unreachableAfterMs = 3000;
    // A side whose link ended, or whose attempt failed, tries again this soon after, rather than
    // waiting for the next retry of the 512-frame upkeep, for retryWindowMs after the link ended.
    static constexpr uint32_t defaultEarlyRetryMs = 1000;
    static constexpr uint32_t retryWindowMs = 120000;
    // The edge lengths a HELLO may give: no screen is longer than this.
    static constexpr int32_t longestEdge = 1 << 20;

    LinkManager();
    ~LinkManager() override;
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Socket layer.
    bool start(platform::window::Window* window, World* world) override;
    void stop();
    void describeLocalHost(char* text, int32_t capacity) const;
    // Learns this computer's name and address (localHostName, localAddress) with the socket
    // library bound for that moment only, beside the manager's own binding, whose window, world
    // and connections it leaves alone; quietly nothing when the library cannot be had.
    void lookUpLocalHost();
    // Fills localHostName and localAddress through a bound socket library.
    void learnLocalNames(const platform::sockets::SocketApi& bound);
    // The address to show for this computer, given the one its host name resolves to (network
    // byte order): that one, unless it is a loopback address and lookup knows a better one.
    [[nodiscard]] static uint32_t reachableAddress(uint32_t resolved, uint32_t (*lookup)());

    // Network settings. While runLinks is set, reading lays it over what the store holds and
    // saving writes nothing (links/RunLinks.h).
    void readSettings() override;
    void saveSettings();
    std::optional<RunLinks> runLinks;
    // Biots that came in and that left through each side since the program started, over every
    // link the side has had (a slot's own counts start again with each link). Written on the
    // window's thread, read anywhere.
    platform::threads::Relaxed<uint32_t> enteredThrough[4] = {0, 0, 0, 0};
    platform::threads::Relaxed<uint32_t> exitedThrough[4] = {0, 0, 0, 0};
    void crossingTotals(uint32_t* entered, uint32_t* exited) const override;
    [[nodiscard]] int32_t biotsInTransit() const override;

    // Connections.
    void lock() QUOR_ACQUIRE() override { linkLock.enter(); }
    void unlock() QUOR_RELEASE() override { linkLock.leave(); }
    bool updateListening() override;
    void connectAllSides() override;
    bool connectSide(const char* host, int32_t side);
    bool onWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void onAccept(uintptr_t wParam, intptr_t lParam);
    void onSocketEvent(int32_t slot, uintptr_t socket, intptr_t lParam);
    void serviceAll() override;
    void closeAll() override;
    [[nodiscard]] bool hasLiveLink() const override;
    // Gives a slot up: everything but host, requestedSide and status is cleared.
    void releaseSlot(ConnectionSlot& slot);
    // Closes a slot's socket, before the slot is released. While the other computer has not
    // acknowledged the whole BIOT of the biot in transit (or the socket cannot tell), the socket
    // throws away what it still holds and sends none of it again, so that the message cannot
    // reach the other world after the biot has come back here; what already went out arrives
    // as it would. Otherwise it closes as ever, and what it holds still goes out. Under linkLock.
    void closeSlotSocket(ConnectionSlot& slot);
    // Makes the slot the one that stands for the side in the status, in place of any older
    // outcome a free slot still shows for it. Under linkLock.
    void standFor(ConnectionSlot& slot, int32_t side);
    // Closes the accepted connections that stayed silent too long, and the links whose biot in
    // transit got no reply in time from a peer that is still there. Under linkLock.
    void closeStalledConnections() QUOR_REQUIRES(this);
    // Whether the reply for slot's biot in transit is overdue; notes when the wait for it began.
    bool replyOverdue(ConnectionSlot& slot, uint32_t now) QUOR_REQUIRES(this);
    // A slot for a connection just accepted from source, or -1 when it is to be closed. When
    // none is free, a connection not yet linked gives way: first one that has had its status
    // request answered, then one that has said nothing yet, from the source that holds the most
    // of them, the one that has waited longest first; one that has begun its HELLO is spared. Bound
    // links and connect attempts never give way, and attempts and links together never hold every
    // slot, so a status request always finds room. Under linkLock.
    int32_t slotForIncoming(uint32_t source) QUOR_REQUIRES(this);
    // Every side that the settings connect out and that has no link or attempt gets a new
    // attempt, if its last link ended or its last attempt failed a moment ago. Under linkLock.
    void retryEndedLinks() QUOR_REQUIRES(this);
    void forEachBiotInTransit(const std::function<void(const Biot&, int32_t side)>& visit) override
        QUOR_REQUIRES(this);

    // Opening and closing a side's gate. The biot step reads a side's walls under the World's
    // lock alone, so the window's thread never changes them itself: it asks, and the simulation
    // thread makes the change in serviceAll, before the frame's steps. A closing stops the
    // side's departures at once and sends those queued back into the world; the arrivals, which
    // the other world already counts as delivered, are kept. All three run under linkLock.
    void requestGateOpen(int32_t side, int32_t peerEdgeLength);
    void requestGateClose(int32_t side);
    // On the simulation thread: closes the side's gate at once (as a link's end does) and
    // forgets any change asked for it.
    void closeGateNow(int32_t side);

    // Protocol.
    void serviceConnection(int32_t k, platform::sockets::Socket socket);
    void receiveMessage(int32_t k, platform::sockets::Socket socket);
    // Sends the replies slot k owes for the biots it has taken in; at the end of a run, so that
    // the other world knows which of its biots it may forget. Under linkLock.
    void sendOwedReplies(int32_t k) QUOR_REQUIRES(this);
    // The same for every linked slot at once: a world that has run its last frame, and no longer
    // has frames to send them, answers so while it waits for the answers to its own biots.
    void sendAllOwedReplies();
    // Answers a status request already waiting on a connection that found no slot, then closes
    // it. Under linkLock.
    void answerWithoutSlot(platform::sockets::Socket socket) QUOR_REQUIRES(this);
    // Takes bytes received on slot k's socket: collects them into whole messages and handles
    // each one as it completes. Stops early when a message gives the connection up. This is the
    // whole receiving side of the protocol apart from the reads, so it can be driven from a
    // buffer.
    void absorb(int32_t k, const uint8_t* bytes, int32_t count);

    // Status.
    int32_t buildStatusReport(char* text, int32_t capacity) const;
    // The status line of side i as the World Status dialog shows it, and its two counts (empty
    // when no slot stands for the side). Every buffer holds statusTextSize bytes.
    static constexpr int32_t statusTextSize = 128;
    void describeSide(int32_t side, char* line, char* entered, char* exited) const;
    void refreshStatus(platform::dialog::Dialog& dialog) const;

    [[nodiscard]] bool libraryLoaded() const override { return library != nullptr; }
    [[nodiscard]] bool networkWanted() const override { return networkEnabled == 1; }

    // Fields: the send buffer, the network settings, the lock, what the links run on (socket
    // library, World, window), the connection slots, the listening socket and its functions.
    ByteBuffer sendBuffer QUOR_GUARDED_BY(this);
    platform::threads::Relaxed<int32_t> networkEnabled = 0;
    platform::threads::Relaxed<int32_t> listenEnabled = 0;
    char localHostName[48] = {};
    char localAddress[48] = {};
    char sideHosts[4][48] = {};
    char libraryName[260] = "wsock32.DLL";
    uint16_t ports[5] = {defaultPort, defaultPort, defaultPort, defaultPort, defaultPort};
    platform::threads::Relaxed<int32_t> sideEnabled[4] = {0, 0, 0, 0};
    platform::threads::CriticalSection linkLock;
    platform::sockets::SocketLibrary* library = nullptr;
    World* world = nullptr;
    platform::window::Window* window = nullptr;
    ConnectionSlot slots[slotCount] QUOR_GUARDED_BY(this);
    platform::sockets::Socket listenSocket QUOR_GUARDED_BY(this) = platform::sockets::invalidSocket;
    platform::sockets::SocketApi api;

    // 1 while listening is wanted but the last try to make the listening socket failed (the port
    // taken, or below 1024 without the privilege); the status then says so.
    platform::threads::Relaxed<int32_t> listenFailed = 0;

    // The gate changes asked for on the window's thread, per side, the last one winning.
    struct GateChange {
        enum Kind : int32_t { none = 0, open = 1, close = 2 };
        int32_t kind = none;
        int32_t peerEdgeLength = 0;
    };
    GateChange gateChanges[4] QUOR_GUARDED_BY(this);

    uint32_t handshakeTimeoutMs = defaultHandshakeTimeoutMs; // tests shorten it
    uint32_t replyTimeoutMs = defaultReplyTimeoutMs;         // and this
    uint32_t earlyRetryMs = defaultEarlyRetryMs;
    // Per side: when its last link ended or attempt failed (tick count), and whether a retry is
    // due; set where a link of the side ends, cleared when the retry starts.
    uint32_t sideEndedAt[4] QUOR_GUARDED_BY(this) = {};
    int32_t retryDue[4] QUOR_GUARDED_BY(this) = {};
    // Per side: the tick count when its last link ended, and whether one ever did; early retries
    // run for retryWindowMs after that.
    uint32_t linkEndedAt[4] QUOR_GUARDED_BY(this) = {};
    int32_t linkEnded[4] QUOR_GUARDED_BY(this) = {};
    // The optional functions of the socket library (platform/sockets/SocketApi.h); null when it
    // lacks them. Tests replace sendState.
    platform::sockets::SendStateFunction sendState = nullptr;
    platform::sockets::CloseFunction closeDiscarding = nullptr;

    // Connect attempts still waiting, per side; no second attempt starts for a side while one
    // does. Changed under linkLock (each attempt counts itself out when it ends); read freely.
    platform::threads::Relaxed<int32_t> attemptsWaiting[4] = {0, 0, 0, 0};

    // Asked for this computer's address when its host name resolves to a loopback address, which
    // no other computer could use (Debian's /etc/hosts maps the host name to 127.0.1.1). Returns
    // the address in network byte order, or 0. Tests replace it.
    uint32_t (*interfaceAddress)() = nullptr;

    // What connect attempts share with the manager; it outlives the manager, so an attempt that
    // ends after the manager has gone only closes its own socket.
    struct AttemptGuard;
    std::shared_ptr<AttemptGuard> attemptGuard;
};

// The process's single link manager, constructed during static initialisation.
LinkManager& theLinkManager();

} // namespace quorvane
