#pragma once
// The notifications behind WSAAsyncSelect. A registered socket is watched by its window's own
// loop (Window::watchSocket), and its readiness becomes the registered message, posted to that
// window on the window's thread, as the Windows notification service does.
//
// Notifications follow the Windows re-enabling rule, so a window never gets a flood:
// after a read event no other read is posted until recv is called on the socket; after an accept,
// none until accept is called; a write event comes once when the socket becomes writable and then
// only after a send that would have blocked; the close event comes once, after the data that came
// before it has been read. A socket nobody has asked about yet is not watched at all.
//
// Where each socket's connection stands is known from the calls made on it (created, listening,
// connecting, connected, accepted), so a registration arms the right events at once.
//
// Every change and every post happens under one lock, and closing a socket or changing its
// registration takes that lock: once closesocket or WSAAsyncSelect returns, nothing more is posted
// for the old registration.

#include "platform/window/Window.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quorvane {

namespace platform::sockets {

class SocketNotices final : public platform::window::SocketListener {
public:
    // The process's notices; they live until the process ends, so sockets may be closed from the
    // destructors of other global objects.
    [[nodiscard]] static SocketNotices& instance();

    // Registers fd for events (eventRead ... eventClose) posted as message to window, replacing an
    // earlier registration; events 0 only removes it. Returns 0 or the error code.
    [[nodiscard]] int select(int fd, platform::window::Window* window, uint32_t message,
                             int32_t events);
    // Forgets fd and closes it, under the lock. Returns 0 or the errno value.
    [[nodiscard]] int closeSocket(int fd);
    // Forgets every registration (the sockets stay open).
    void forgetAll();

    // Where a socket starts: made by socket() (not connected), or accepted (connected).
    void noteCreated(int fd);
    void noteAccepted(int fd);
    // The calls that re-enable notifications, and the states that a connect reaches.
    void noteReceive(int fd);
    void noteAccept(int fd);
    void noteSendBlocked(int fd);
    void noteListening(int fd);
    // Around connect: the socket is left alone from noteConnectStarting until the outcome of the
    // call is noted (connecting, connected or failed).
    void noteConnectStarting(int fd);
    void noteConnecting(int fd);
    void noteConnected(int fd);
    void noteConnectFailed(int fd);

    // SocketListener, on the window's thread.
    void socketReady(platform::window::Window& window, intptr_t descriptor, uint64_t token,
                     uint32_t readiness) override;
    void windowGone(platform::window::Window& window) override;

private:
    enum class Phase { Unknown, Unconnected, Listening, Connecting, Connected };
    struct Entry {
        int fd = -1;
        Phase phase = Phase::Unknown;
        uint64_t id = 0; // tells a registration from a later one of the same descriptor
        platform::window::Window* window = nullptr;
        uint32_t message = 0;
        int32_t events = 0;
        bool acceptArmed = false;     // listening: post accept when a connection waits
        bool inputArmed = false;      // connected: look for data or the end of the stream
        bool inputEnded = false;      // the end or a reset was seen: no more read or close
        bool writeWanted = false;     // post write when the socket can take data
        bool connecting = false;      // a non-blocking connect is under way
        bool connectDue = false;      // post connect now: the socket already was connected
        bool connectStarting = false; // connect is being called: neither watched nor handled
        uint32_t watched = 0;         // the interest the window has been given
        uint64_t watchedId = 0;       // and the registration it was given for
    };

    SocketNotices() = default;
    Entry* find(int fd);
    Entry& known(int fd); // the entry of fd, made when there is none
    template <typename Change>
    void update(int fd, Change change);
    void arm(Entry& entry);
    void markConnected(Entry& entry);
    // Posts what is due and gives the window the interest the socket's state asks for; false
    // when the window had no room for the watch.
    bool refresh(Entry& entry);
    void post(const Entry& entry, int32_t event, int error);
    void readInput(Entry& entry);
    void completeConnect(Entry& entry);

    std::mutex mutex_;
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

} // namespace platform::sockets

} // namespace quorvane
