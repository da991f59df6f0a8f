#include "platform/sockets/SocketNotices.h"

#include "platform/sockets/SocketApi.h"
#include "platform/sockets/SocketErrors.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {

namespace platform::sockets {
namespace {

constexpr int32_t inputEvents = eventRead | eventClose;

} // namespace

SocketNotices& SocketNotices::instance() {
    // Never destroyed: global objects close their sockets from their destructors at exit.
    static SocketNotices* notices = new SocketNotices;
    return *notices;
}

SocketNotices::Entry* SocketNotices::find(int fd) {
    for (Entry& entry : entries_) {
        if (entry.fd == fd) {
            return &entry;
        }
    }
    return nullptr;
}

SocketNotices::Entry& SocketNotices::known(int fd) {
    if (Entry* entry = find(fd)) {
        return *entry;
    }
    Entry& entry = entries_.emplace_back();
    entry.fd = fd;
    return entry;
}

// A registration, or its removal: the window of the old one stops watching the socket.
int SocketNotices::select(int fd, platform::window::Window* window, uint32_t message,
                          int32_t events) {
    std::lock_guard lock(mutex_);
    Entry& entry = known(fd);
    if (entry.window != nullptr && entry.watched != 0) {
        entry.window->watchSocket(fd, 0, this, entry.watchedId);
    }
    const Phase phase = entry.phase;
    entry = Entry{};
    entry.fd = fd;
    entry.phase = phase;
    if (events == 0) {
        return 0;
    }
    entry.id = nextId_++;
    entry.window = window;
    entry.message = message;
    entry.events = events;
    arm(entry);
    if (!window->watchSocket(fd, 0, this, entry.id) || !refresh(entry)) {
        // A window whose loop watches no sockets, or no more of them, cannot be told.
        entry.window = nullptr;
        return errorNoBuffers;
    }
    return 0;
}

// What a fresh registration waits for follows from where the socket's connection stands.
void SocketNotices::arm(Entry& entry) {
    switch (entry.phase) {
    case Phase::Listening:
        entry.acceptArmed = (entry.events & eventAccept) != 0;
        break;
    case Phase::Connecting:
        entry.connecting = true;
        break;
    case Phase::Connected:
        markConnected(entry);
        break;
    case Phase::Unconnected:
    case Phase::Unknown:
        // Never connected, or already reset by the peer: a look at the input tells which.
        entry.inputArmed = (entry.events & inputEvents) != 0;
        break;
    }
}

void SocketNotices::markConnected(Entry& entry) {
    entry.phase = Phase::Connected;
    entry.connecting = false;
    entry.connectDue = (entry.events & eventConnect) != 0;
    entry.writeWanted = (entry.events & eventWrite) != 0;
    entry.inputArmed = (entry.events & inputEvents) != 0 && !entry.inputEnded;
}

bool SocketNotices::refresh(Entry& entry) {
    if (entry.window == nullptr) {
        return true;
    }
    uint32_t interest = 0;
    if (!entry.connectStarting) {
        if (entry.connectDue) {
            entry.connectDue = false;
            post(entry, eventConnect, 0);
        }
        if (entry.acceptArmed || (entry.inputArmed && !entry.inputEnded)) {
            interest |= platform::window::socketReadable;
        }
        if (entry.connecting || entry.writeWanted) {
            interest |= platform::window::socketWritable;
        }
    }
    if (interest != entry.watched || entry.id != entry.watchedId) {
        if (!entry.window->watchSocket(entry.fd, interest, this, entry.id)) {
            return false; // the window's watches are full: tried again on the next change
        }
        entry.watched = interest;
        entry.watchedId = entry.id;
    }
    return true;
}

int SocketNotices::closeSocket(int fd) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.fd == fd) {
            if (entry.window != nullptr && entry.watched != 0) {
                entry.window->watchSocket(fd, 0, this, entry.id);
            }
            entries_[i] = entries_.back();
            entries_.pop_back();
            break;
        }
    }
    // Closed under the lock, so no window is told of a descriptor number that has meanwhile
    // been given to another socket.
    if (::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

void SocketNotices::forgetAll() {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.window != nullptr && entry.watched != 0) {
            entry.window->watchSocket(entry.fd, 0, this, entry.id);
        }
    }
    entries_.clear();
}

void SocketNotices::windowGone(platform::window::Window& window) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.window == &window) {
            entry.window = nullptr;
            entry.events = 0;
            entry.watched = 0;
        }
    }
}

// Every note below changes the entry of fd under the lock and gives its window the interest
// that follows.
template <typename Change>
void SocketNotices::update(int fd, Change change) {
    std::lock_guard lock(mutex_);
    Entry& entry = known(fd);
    change(entry);
    (void)refresh(entry);
}

void SocketNotices::noteCreated(int fd) {
    std::lock_guard lock(mutex_);
    Entry& entry = known(fd);
    entry = Entry{};
    entry.fd = fd;
    entry.phase = Phase::Unconnected;
}

void SocketNotices::noteAccepted(int fd) {
    std::lock_guard lock(mutex_);
    Entry& entry = known(fd);
    entry = Entry{};
    entry.fd = fd;
    entry.phase = Phase::Connected;
}

void SocketNotices::noteReceive(int fd) {
    update(fd, [](Entry& e) {
        if (!e.inputArmed && !e.inputEnded && !e.connecting && (e.events & inputEvents) != 0) {
            e.inputArmed = true;
        }
    });
}

void SocketNotices::noteAccept(int fd) {
    update(fd, [](Entry& e) { e.acceptArmed = (e.events & eventAccept) != 0; });
}

void SocketNotices::noteSendBlocked(int fd) {
    update(fd, [](Entry& e) { e.writeWanted = e.writeWanted || (e.events & eventWrite) != 0; });
}

// A socket registered before it listens starts to report connections when it does.
void SocketNotices::noteListening(int fd) {
    update(fd, [](Entry& e) {
        e.phase = Phase::Listening;
        if ((e.events & eventAccept) != 0) {
            e.acceptArmed = true;
            e.inputArmed = false;
            e.writeWanted = false;
        }
    });
}

// A refusal over loopback comes before connect has even returned. Were the window still
// looking at the socket's input then, its look would take the refusal's error, and the connect
// would later seem to have succeeded. So the socket is left out while connect runs, and what a
// look saw of it before is dropped with its old registration id.
void SocketNotices::noteConnectStarting(int fd) {
    update(fd, [this](Entry& e) {
        e.connectStarting = true;
        if (e.window != nullptr) {
            e.id = nextId_++;
        }
    });
}

void SocketNotices::noteConnectFailed(int fd) {
    update(fd, [](Entry& e) {
        e.connectStarting = false;
        e.phase = Phase::Unconnected;
    });
}

void SocketNotices::noteConnecting(int fd) {
    update(fd, [](Entry& e) {
        e.phase = Phase::Connecting;
        e.connectStarting = false;
        e.connecting = e.window != nullptr;
        e.connectDue = false;
        e.inputArmed = false;
        e.writeWanted = false;
    });
}

void SocketNotices::noteConnected(int fd) {
    update(fd, [this](Entry& e) {
        e.connectStarting = false;
        markConnected(e);
    });
}

void SocketNotices::post(const Entry& entry, int32_t event, int error) {
    entry.window->postMessage(entry.message, static_cast<uintptr_t>(entry.fd),
                              selectParam(event, error));
}

void SocketNotices::socketReady(platform::window::Window& window, intptr_t descriptor,
                                uint64_t token, uint32_t readiness) {
    std::lock_guard lock(mutex_);
    Entry* found = find(static_cast<int>(descriptor));
    // A registration removed or replaced since the window looked is not this readiness's any more.
    if (found == nullptr || found->window != &window || found->id != token ||
        found->connectStarting) {
        return;
    }
    Entry& entry = *found;
    const bool writable = (readiness & platform::window::socketWritable) != 0;
    if (entry.connecting && writable) {
        completeConnect(entry);
    } else if (entry.writeWanted && writable) {
        entry.writeWanted = false;
        post(entry, eventWrite, 0);
    }
    if ((readiness & platform::window::socketReadable) != 0) {
        if (entry.acceptArmed) {
            entry.acceptArmed = false;
            post(entry, eventAccept, 0);
        }
        if (entry.inputArmed && !entry.inputEnded) {
            readInput(entry);
        }
    }
    (void)refresh(entry);
}

// Data waiting is a read event; the end of the stream, once the data before it has been read, is
// the close event; a reset is the close event with its error.
void SocketNotices::readInput(Entry& entry) {
    char byte = 0;
    const ssize_t got = ::recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        entry.inputArmed = false;
        if ((entry.events & eventRead) != 0) {
            post(entry, eventRead, 0);
        }
        return;
    }
    const int error = got == 0 ? 0 : errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        return; // nothing to read after all: the window goes on watching
    }
    entry.inputArmed = false;
    if (error == ENOTCONN) {
        return; // not connected yet: connect arms the input again
    }
    entry.inputEnded = true;
    if ((entry.events & eventClose) != 0) {
        post(entry, eventClose, winsockError(error));
    }
}

void SocketNotices::completeConnect(Entry& entry) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    entry.connecting = false;
    if (error != 0) {
        entry.phase = Phase::Unconnected;
        if ((entry.events & eventConnect) != 0) {
            post(entry, eventConnect, winsockError(error));
        }
        return;
    }
    markConnected(entry);
    entry.connectDue = false;
    if ((entry.events & eventConnect) != 0) {
        post(entry, eventConnect, 0);
    }
}

} // namespace platform::sockets

} // namespace quorvane
