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

namespace platform::window {
class Window;
}
namespace platform::dialog {
class Dialog;
}

class Biot;
class World;

struct ConnectionSlot {
    static constexpr int32_t sideFree = 4;
    static constexpr int32_t sidePending = -1;

    platform::sockets::Socket socket = platform::sockets::invalidSocket;
    platform::threads::Relaxed<int32_t> side = sideFree;
    platform::threads::Relaxed<int32_t> status = 0;
    platform::threads::Relaxed<int32_t> requestedSide = sideFree;
    int32_t helloSent = 0;
    int32_t helloReceived = 0;
    // Replies owed for the biots received, oldest first (2 accepted, 3 refused): every BIOT gets
    // its own, even when a peer sends several at once. Sent by the next frame, or at once when
    // the list is full.
    static constexpr int32_t replyCapacity = 8;
    uint8_t pendingReplies[replyCapacity] = {};
    int32_t pendingReplyCount = 0;
    // The biot sent and not yet answered for: destroyed when accepted, returned when refused.
    std::unique_ptr<Biot> inTransit;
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

// Status codes of a slot (shown by LinkStatusTexts): the system's nine, and two of ours.
namespace linkstatus {
constexpr int32_t alreadyLinked = 9; // an attempt completed for a side another link holds
constexpr int32_t badEdge = 10;      // the other world's HELLO gave an edge no world can have
} // namespace linkstatus

class QUOR_CAPABILITY("mutex") LinkManager final : public WorldLinks {
public:
    static constexpr int32_t slotCount = 5;
    static constexpr uint16_t defaultPort = 613;
    // An accepted connection that has sent no valid HELLO or STATUS REQUEST within this long is
    // closed: a peer that connects and stays silent would otherwise hold a slot for good.
    static constexpr uint32_t defaultHandshakeTimeoutMs = 5000;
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
    // Makes the slot the one that stands for the side in the status, in place of any older
    // outcome a free slot still shows for it. Under linkLock.
    void standFor(ConnectionSlot& slot, int32_t side);
    // Closes the accepted connections that stayed silent too long. Under linkLock.
    void closeSilentConnections() QUOR_REQUIRES(this);
    // The first free slot for an incoming connection, or -1. When none is free, the accepted
    // connections not yet bound give way, the longest-standing first, so that a status request
    // or a new link always finds a slot while any could be freed. Under linkLock.
    int32_t slotForIncoming() QUOR_REQUIRES(this);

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

    // Fields, in the system's order.
    ByteBuffer sendBuffer;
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
    ConnectionSlot slots[slotCount];
    platform::sockets::Socket listenSocket = platform::sockets::invalidSocket;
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
    GateChange gateChanges[4];

    uint32_t handshakeTimeoutMs = defaultHandshakeTimeoutMs; // tests shorten it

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
