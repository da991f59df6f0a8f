#pragma once
// The watcher behind WSAAsyncSelect: one thread per process that polls the registered sockets and
// posts their events to the registered windows, as the original platform's notification service
// does.
//
// Notifications follow the original platform's re-enabling rule, so a window never gets a flood:
// after a read event no other read is posted until recv is called on the socket; after an accept,
// none until accept is called; a write event comes once when the socket becomes writable and then
// only after a send that would have blocked; the close event comes once, after the data that came
// before it has been read. A socket whose notifications are disabled is left out of the poll set,
// so the thread sleeps instead of spinning on data nobody has asked for yet.
//
// Everything is posted while the watcher's lock is held, and closing a socket or changing its
// registration takes that lock: once closesocket or WSAAsyncSelect returns, nothing more is posted
// for the old registration. A wake-up descriptor interrupts the poll whenever the set changes.
// The thread starts with the first registration and ends when none remain.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <vector>

namespace platform::window {
class Window;
}

namespace platform::sockets {

class SocketWatcher {
public:
    // The process's watcher; it lives until the process ends, so sockets may be closed from the
    // destructors of other global objects.
    [[nodiscard]] static SocketWatcher& instance();

    // Registers fd for events (eventRead ... eventClose) posted as message to window, replacing an
    // earlier registration; events 0 only removes it. Returns 0 or the error code.
    [[nodiscard]] int select(int fd, platform::window::Window* window, uint32_t message,
                             int32_t events);
    // Forgets the registration of fd and closes it, under the lock. Returns 0 or the errno value.
    [[nodiscard]] int closeSocket(int fd);
    // Forgets every registration (the sockets stay open).
    void forgetAll();

    // The calls that re-enable notifications, and the states that a connect reaches.
    void noteReceive(int fd);
    void noteAccept(int fd);
    void noteSendBlocked(int fd);
    void noteListening(int fd);
    // Around connect: the watcher leaves the socket alone from noteConnectStarting until the
    // outcome of the call is noted (connecting, connected or failed).
    void noteConnectStarting(int fd);
    void noteConnecting(int fd);
    void noteConnected(int fd);
    void noteConnectFailed(int fd);

private:
    struct Registration {
        int fd = -1;
        uint64_t id = 0; // tells a registration from a later one of a reused descriptor
        platform::window::Window* window = nullptr;
        uint32_t message = 0;
        int32_t events = 0;
        bool acceptArmed = false;     // listening: post accept when a connection waits
        bool inputArmed = false;      // connected: look for data or the end of the stream
        bool inputEnded = false;      // the end or a reset was seen: no more read or close
        bool writeWanted = false;     // post write when the socket can take data
        bool connecting = false;      // a non-blocking connect is under way
        bool connectDue = false;      // post connect on the next pass
        bool connectStarting = false; // connect is being called: neither polled nor handled
    };

    SocketWatcher();
    static void* threadMain(void* watcher);
    void run();

    Registration* find(int fd);
    template <typename Change>
    void update(int fd, Change change);
    void remove(int fd);
    void arm(Registration& registration);
    void markConnected(Registration& registration);
    [[nodiscard]] bool ensureRunning();
    void wake();
    void drainWake();
    void post(const Registration& registration, int32_t event, int error);
    void handle(Registration& registration, short revents);
    void readInput(Registration& registration, short revents);
    void completeConnect(Registration& registration);

    std::mutex mutex_;
    std::vector<Registration> registrations_;
    std::atomic<int> registeredCount_{0}; // lets unregistered sockets skip the lock
    uint64_t nextId_ = 1;
    bool running_ = false;
    int wakeFd_ = -1;

    // The watcher thread's own: the poll set and the registration id of each entry.
    std::vector<pollfd> pollSet_;
    std::vector<uint64_t> pollIds_;
};

} // namespace platform::sockets
