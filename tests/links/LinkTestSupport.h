#pragma once
// Worlds with their link managers on headless windows, plain loopback clients and a recording
// message box, for the link tests. Everything runs on the test's thread: pumping a world runs its
// window's queued messages (the socket notifications) and then one frame of link work, as the
// window's thread and the simulation loop would.

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "links/LinkAttempt.h"
#include "links/LinkManager.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/MessageBox.h"
#include "tests/support/StatusRequest.h"
#include "world/Crossings.h"
#include "world/World.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace linktest {

using namespace std::chrono_literals;

constexpr auto eventGuard =
    std::chrono::seconds(10); // generous: what is expected comes long before

using quortest::freePort; // a port nobody listens on now

// A message box that records what it was asked to show.
class RecordingMessageBoxes : public platform::window::MessageBoxBackend {
public:
    struct Shown {
        std::string text;
        std::string caption;
        platform::window::MessageIcon icon;
        platform::window::MessageButtons buttons;
    };
    platform::window::MessageAnswer show(platform::window::Window*, const std::string& text,
                                         const std::string& caption,
                                         platform::window::MessageIcon icon,
                                         platform::window::MessageButtons buttons) override {
        std::lock_guard<std::mutex> hold(mutex_);
        shown_->push_back({text, caption, icon, buttons});
        return platform::window::MessageAnswer::Ok;
    }

    // Installs a recorder; what it records stays readable through the returned list.
    static std::shared_ptr<std::vector<Shown>> install() {
        auto backend = std::make_unique<RecordingMessageBoxes>();
        std::shared_ptr<std::vector<Shown>> shown = backend->shown_;
        platform::window::installMessageBoxBackend(std::move(backend));
        return shown;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<std::vector<Shown>> shown_ = std::make_shared<std::vector<Shown>>();
};

// Waits until the manager's connect attempts have ended, so that none outlives the test that
// started it.
inline void waitForAttempts(const LinkManager& links) {
    const auto end = std::chrono::steady_clock::now() + eventGuard;
    while (links.attemptGuard->running.load() > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(5ms); // the thread itself ends just after
}

// A World and its own LinkManager on a headless window whose procedure offers every message to
// the manager, as the saver window's does.
class LinkedWorld {
public:
    LinkedWorld(int32_t width, int32_t height, const char* name = "")
        : window(width, height, &LinkedWorld::procedure), world(&window, &links) {
        window.setUserData(this);
        world.right = width;
        world.bottom = height;
        std::snprintf(world.name, sizeof world.name, "%s", name);
        for (WorldSide* side : world.sides) {
            side->reset(&world);
        }
    }
    ~LinkedWorld() {
        links.closeAll();
        links.stop();
        waitForAttempts(links);
        for (std::unique_ptr<Biot>& biot : world.slots) {
            biot.reset();
        }
    }
    LinkedWorld(const LinkedWorld&) = delete;
    LinkedWorld& operator=(const LinkedWorld&) = delete;

    // Loads the built-in library with networking on; the settings are then the test's to set.
    bool startNetwork() {
        links.networkEnabled = 1;
        const bool started = links.start(&window, &world);
        links.networkEnabled = 1;
        links.listenEnabled = 0;
        for (auto& enabled : links.sideEnabled) {
            enabled = 0;
        }
        return started && links.libraryLoaded();
    }

    void listenOn(uint16_t port) {
        links.listenEnabled = 1;
        links.ports[4] = port;
        links.updateListening();
    }

    void connectSide(int32_t side, const char* host, uint16_t port) {
        links.sideEnabled[side] = 1;
        std::snprintf(links.sideHosts[side], sizeof links.sideHosts[side], "%s", host);
        links.ports[side] = port;
        links.connectAllSides();
    }

    // The window's queued messages, then one frame of link work with the arrivals born here.
    void pump() {
        window.runFor(0);
        frame();
    }

    // Serving the connections and taking in the arrivals and returns, as a frame of the loop
    // does.
    void frame() {
        world.lock();
        links.serviceAll();
        links.lock();
        if (takeArrivals) {
            admitCrossings(world, &watcher_);
        }
        links.unlock();
        world.unlock();
    }

    // A biot of this world standing wholly in side s's gate, queued for departure.
    Biot* departThrough(int32_t s, int32_t alongEdge) {
        Biot* biot = new Biot(&world);
        biot->createRandom();
        const Rect& gate = world.sides[s]->gate;
        int32_t dx = 0;
        int32_t dy = 0;
        if (s < 2) {
            dx = gate.left + 10 - biot->left;
            dy = alongEdge - biot->top;
        } else {
            dx = alongEdge - biot->left;
            dy = gate.top + 10 - biot->top;
        }
        biot->moveBy(dx, dy);
        links.lock();
        const bool queued = world.sides[s]->queueDeparture(biot);
        links.unlock();
        if (!queued) {
            delete biot;
            return nullptr;
        }
        return biot;
    }

    [[nodiscard]] const ConnectionSlot* boundSlot(int32_t side) const {
        for (const ConnectionSlot& slot : links.slots) {
            if (slot.side == side) {
                return &slot;
            }
        }
        return nullptr;
    }

    [[nodiscard]] bool linked(int32_t side) const {
        const ConnectionSlot* slot = boundSlot(side);
        return slot != nullptr && slot->helloReceived != 0 && slot->helloSent != 0;
    }

    [[nodiscard]] std::string line(int32_t side) const {
        char text[LinkManager::statusTextSize];
        char entered[LinkManager::statusTextSize];
        char exited[LinkManager::statusTextSize];
        links.describeSide(side, text, entered, exited);
        return text;
    }

    platform::window::HeadlessWindow window;
    LinkManager links;
    World world;
    std::vector<Biot*> arrived;  // biots born here from arrivals, in order
    std::vector<Biot*> returned; // biots of this world that came back, in order
    bool takeArrivals = true;    // false: records and returns stay queued at the sides

private:
    struct Watcher : CrossingObserver {
        explicit Watcher(LinkedWorld& owner) : owner(owner) {}
        void admitted(Biot& biot, bool isReturn) override {
            (isReturn ? owner.returned : owner.arrived).push_back(&biot);
        }
        LinkedWorld& owner;
    };
    Watcher watcher_{*this};

    static intptr_t procedure(platform::window::Window& window, uint32_t message, uintptr_t wparam,
                              intptr_t lparam) {
        auto& headless = static_cast<platform::window::HeadlessWindow&>(window);
        if (auto* self = static_cast<LinkedWorld*>(headless.userData())) {
            self->links.onWindowMessage(message, wparam, lparam);
        }
        return 0;
    }
};

// Pumps the worlds until the condition holds or the guard runs out.
inline bool pumpUntil(std::initializer_list<LinkedWorld*> worlds, const std::function<bool()>& done,
                      std::chrono::milliseconds guard = eventGuard) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        for (LinkedWorld* world : worlds) {
            world->pump();
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Pumps the worlds for a while, for things that must not happen.
inline void pumpFor(std::initializer_list<LinkedWorld*> worlds, std::chrono::milliseconds time) {
    pumpUntil(
        worlds, [] { return false; }, time);
}

// A plain TCP client on loopback, as a monitoring program or a hostile peer would be.
class RawClient {
public:
    enum class Connect { Wait, InBackground };

    // InBackground does not wait for the connection (a flood would wait for a full backlog):
    // the socket stays non-blocking and connected() says nothing.
    // from, when given, is the loopback address to connect from (127.0.0.2 and so on), as if
    // from another computer. receiveBuffer, when given, is the socket's receive buffer in bytes
    // (the system makes it no smaller than it allows), set before the connection is made so that
    // the window it offers follows it.
    explicit RawClient(uint16_t port, Connect mode = Connect::Wait, const char* from = nullptr,
                       int receiveBuffer = 0) {
        const int flags = mode == Connect::InBackground ? SOCK_NONBLOCK : 0;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
        if (receiveBuffer > 0) {
            (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            (void)::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Takes over a connected socket, such as one a RawListener accepted.
    explicit RawClient(int fd) : fd_(fd), connected_(fd >= 0) {}
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    bool send(const std::vector<uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // What has arrived, without waiting beyond the poll.
    std::vector<uint8_t> takeAvailable() {
        std::vector<uint8_t> out;
        uint8_t buffer[4096];
        for (;;) {
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                if (got == 0 || errno == ECONNRESET) {
                    closedByPeer_ = true; // ended, or reset
                }
                break;
            }
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }

    // Collects what arrives into received() while pumping the worlds, until done says so.
    bool pumpUntilReceived(std::initializer_list<LinkedWorld*> worlds,
                           const std::function<bool(const std::vector<uint8_t>&)>& done,
                           std::chrono::milliseconds guard = eventGuard) {
        return pumpUntil(
            worlds,
            [&] {
                std::vector<uint8_t> more = takeAvailable();
                received_.insert(received_.end(), more.begin(), more.end());
                return done(received_);
            },
            guard);
    }

    // True once the other end has closed the connection (pumping the worlds meanwhile).
    bool pumpUntilClosed(std::initializer_list<LinkedWorld*> worlds,
                         std::chrono::milliseconds guard = eventGuard) {
        return pumpUntil(
            worlds,
            [&] {
                std::vector<uint8_t> more = takeAvailable();
                received_.insert(received_.end(), more.begin(), more.end());
                return closedByPeer_;
            },
            guard);
    }

    [[nodiscard]] const std::vector<uint8_t>& received() const { return received_; }
    [[nodiscard]] bool closedByPeer() const { return closedByPeer_; }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    std::vector<uint8_t> received_;
};

// A plain listening socket on loopback, standing for another world's port.
class RawListener {
public:
    explicit RawListener(int backlog = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, backlog) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~RawListener() { ::close(fd_); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    // The next connection, or null when none comes within the guard.
    std::unique_ptr<RawClient> accept(std::chrono::milliseconds guard) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, int(guard.count())) <= 0) {
            return nullptr;
        }
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<RawClient>(fd);
    }

    uint16_t port = 0;

private:
    int fd_ = -1;
};

// Messages as the other end would send them.
inline std::vector<uint8_t> header(uint8_t type, uint16_t length, uint8_t marker = 0x1F) {
    return {type, marker, uint8_t(length), uint8_t(length >> 8)};
}

inline std::vector<uint8_t> hello(uint8_t side, const char* name, int32_t edge) {
    std::vector<uint8_t> bytes = header(0, 36);
    bytes.resize(40, 0);
    bytes[5] = side;
    std::memcpy(bytes.data() + 6, name, std::min<size_t>(std::strlen(name), 23));
    for (int i = 0; i < 4; ++i) {
        bytes[32 + i] = uint8_t(uint32_t(edge) >> (8 * i));
    }
    return bytes;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The status report in a received STATUS REPORT message, or empty while it is incomplete.
inline std::string reportIn(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4 || bytes[0] != 5 || bytes[1] != 0x1F) {
        return {};
    }
    const size_t length = size_t(bytes[2]) | size_t(bytes[3]) << 8;
    if (bytes.size() < 4 + length || length == 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes.data() + 4), length - 1);
}

// World A (600 high) links its right side to world B (400 high), which listens.
class LinkedPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        shown = RecordingMessageBoxes::install();
        port = freePort();
        ASSERT_TRUE(a->startNetwork());
        ASSERT_TRUE(b->startNetwork());
        b->listenOn(port);
        ASSERT_NE(b->links.listenSocket, platform::sockets::invalidSocket);
        a->connectSide(1, "127.0.0.1", port);
        ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return a->linked(1) && b->linked(0); }));
    }
    void TearDown() override { platform::window::installMessageBoxBackend(nullptr); }

    std::shared_ptr<std::vector<RecordingMessageBoxes::Shown>> shown;
    uint16_t port = 0;
    std::unique_ptr<LinkedWorld> a = std::make_unique<LinkedWorld>(800, 600, "Gaia");
    std::unique_ptr<LinkedWorld> b = std::make_unique<LinkedWorld>(800, 400);
};

} // namespace linktest

} // namespace quorvane
