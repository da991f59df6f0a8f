#pragma once
// The one global object of the world links: five connection slots, the listening socket, the
// socket library binding, the network settings and the link lock. The simulation thread takes
// linkLock only while it already holds the World's lock; no path takes the World's lock while
// holding linkLock.

#include <atomic>
#include <cstdint>

#include "biots/ByteBuffer.h"
#include "platform/sockets/SocketApi.h"
#include "platform/threads/Relaxed.h"
#include "platform/threads/Threads.h"

namespace platform::window {
class Window;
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
    int32_t pendingReply = 0;
    Biot* inTransit = nullptr; // owned
    platform::threads::Relaxed<uint32_t> exitedCount = 0;
    platform::threads::Relaxed<uint32_t> enteredCount = 0;
    char peerName[24] = {};
    char host[48] = {};
    char address[48] = {};
    int32_t outgoing = 0;
    // Bumped at every release, so a connect attempt touches its slot only while it still owns it.
    uint32_t generation = 0;
};

class LinkManager {
public:
    static constexpr int32_t slotCount = 5;
    static constexpr uint16_t defaultPort = 613;

    LinkManager();
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Socket layer.
    bool start(platform::window::Window* window, World* world);
    void stop();
    void describeLocalHost(char* text, int32_t capacity) const;

    // Network settings.
    void readSettings();
    void saveSettings();

    // Connections.
    void lock() { linkLock.enter(); }
    void unlock() { linkLock.leave(); }
    bool updateListening();
    void connectAllSides();
    bool connectSide(const char* host, int32_t side);
    bool onWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void onAccept(uintptr_t wParam, intptr_t lParam);
    void onSocketEvent(int32_t slot, uintptr_t socket, intptr_t lParam);
    void serviceAll();
    void closeAll();
    [[nodiscard]] bool hasLiveLink() const;
    // Gives a slot up: everything but host, requestedSide and status is cleared.
    void releaseSlot(ConnectionSlot& slot);

    // Protocol.
    void serviceConnection(int32_t k, platform::sockets::Socket socket);
    void receiveMessage(int32_t k, platform::sockets::Socket socket);

    // Status.
    int32_t buildStatusReport(char* text, int32_t capacity) const;

    [[nodiscard]] bool libraryLoaded() const { return library != nullptr; }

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
};

// The process's single link manager, constructed during static initialisation.
LinkManager& theLinkManager();
