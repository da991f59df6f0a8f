#include "platform/sockets/SocketWatcher.h"

#include "platform/sockets/SocketApi.h"
#include "platform/sockets/SocketErrors.h"
#include "platform/window/Window.h"

#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::sockets {
namespace {

constexpr int32_t inputEvents = eventRead | eventClose;

enum class Phase { Listening, Connecting, Connected, Unconnected };

Phase phaseOf(int fd) {
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) {
        switch (info.tcpi_state) {
        case TCP_LISTEN:
            return Phase::Listening;
        case TCP_SYN_SENT:
        case TCP_SYN_RECV:
            return Phase::Connecting;
        case TCP_CLOSE:
            return Phase::Unconnected;
        default:
            return Phase::Connected;
        }
    }
    int accepting = 0;
    length = sizeof(accepting);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) == 0 && accepting != 0) {
        return Phase::Listening;
    }
    sockaddr_storage peer{};
    length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        return Phase::Connected;
    }
    return Phase::Unconnected;
}

} // namespace

SocketWatcher& SocketWatcher::instance() {
    // Never destroyed: global objects close their sockets from their destructors at exit.
    static SocketWatcher* watcher = new SocketWatcher;
    return *watcher;
}

SocketWatcher::SocketWatcher() {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

SocketWatcher::Registration* SocketWatcher::find(int fd) {
    for (Registration& registration : registrations_) {
        if (registration.fd == fd) {
            return &registration;
        }
    }
    return nullptr;
}

void SocketWatcher::remove(int fd) {
    for (size_t i = 0; i < registrations_.size(); ++i) {
        if (registrations_[i].fd == fd) {
            registrations_[i] = registrations_.back();
            registrations_.pop_back();
            registeredCount_.store(static_cast<int>(registrations_.size()),
                                   std::memory_order_relaxed);
            return;
        }
    }
}

int SocketWatcher::select(int fd, platform::window::Window* window, uint32_t message,
                          int32_t events) {
    std::lock_guard lock(mutex_);
    remove(fd);
    if (events == 0) {
        wake();
        return 0;
    }
    if (wakeFd_ < 0) {
        return errorNoBuffers;
    }
    Registration registration;
    registration.fd = fd;
    registration.id = nextId_++;
    registration.window = window;
    registration.message = message;
    registration.events = events;
    arm(registration);
    registrations_.push_back(registration);
    registeredCount_.store(static_cast<int>(registrations_.size()), std::memory_order_relaxed);
    if (!ensureRunning()) {
        remove(fd);
        return errorNoBuffers;
    }
    wake();
    return 0;
}

// What a fresh registration waits for follows from where the socket's connection stands.
void SocketWatcher::arm(Registration& registration) {
    switch (phaseOf(registration.fd)) {
    case Phase::Listening:
        registration.acceptArmed = (registration.events & eventAccept) != 0;
        break;
    case Phase::Connecting:
        registration.connecting = true;
        break;
    case Phase::Connected:
        markConnected(registration);
        break;
    case Phase::Unconnected:
        // Never connected, or already reset by the peer: a look at the input tells which.
        registration.inputArmed = (registration.events & inputEvents) != 0;
        break;
    }
}

void SocketWatcher::markConnected(Registration& registration) {
    registration.connecting = false;
    registration.connectDue = (registration.events & eventConnect) != 0;
    registration.writeWanted = (registration.events & eventWrite) != 0;
    registration.inputArmed = (registration.events & inputEvents) != 0 && !registration.inputEnded;
}

int SocketWatcher::closeSocket(int fd) {
    std::lock_guard lock(mutex_);
    bool registered = find(fd) != nullptr;
    if (registered) {
        remove(fd);
        wake();
    }
    // Closed under the lock, so the watcher never looks at a descriptor number that has
    // meanwhile been given to another socket.
    if (::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

void SocketWatcher::forgetAll() {
    std::lock_guard lock(mutex_);
    registrations_.clear();
    registeredCount_.store(0, std::memory_order_relaxed);
    wake();
}

// Every note below changes the registration of fd, if there is one, under the lock, and wakes the
// watcher when the change asks for it. Sockets nobody registered skip the lock altogether.
template <typename Change>
void SocketWatcher::update(int fd, Change change) {
    if (registeredCount_.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    Registration* registration = find(fd);
    if (registration != nullptr && change(*registration)) {
        wake();
    }
}

void SocketWatcher::noteReceive(int fd) {
    update(fd, [](Registration& r) {
        if (r.inputArmed || r.inputEnded || r.connecting || (r.events & inputEvents) == 0) {
            return false;
        }
        r.inputArmed = true;
        return true;
    });
}

void SocketWatcher::noteAccept(int fd) {
    update(fd, [](Registration& r) {
        if (r.acceptArmed || (r.events & eventAccept) == 0) {
            return false;
        }
        r.acceptArmed = true;
        return true;
    });
}

void SocketWatcher::noteSendBlocked(int fd) {
    update(fd, [](Registration& r) {
        if (r.writeWanted || (r.events & eventWrite) == 0) {
            return false;
        }
        r.writeWanted = true;
        return true;
    });
}

// A socket registered before it listens starts to report connections when it does.
void SocketWatcher::noteListening(int fd) {
    update(fd, [](Registration& r) {
        if ((r.events & eventAccept) == 0) {
            return false;
        }
        r.acceptArmed = true;
        r.inputArmed = false;
        r.writeWanted = false;
        return true;
    });
}

// A refusal over loopback comes before connect has even returned. Were the watcher still
// looking at the socket's input then, its look would take the refusal's error, and the connect
// would later seem to have succeeded. So the socket is left out while connect runs, and what a
// poll saw of it before is dropped with its old registration id.
void SocketWatcher::noteConnectStarting(int fd) {
    update(fd, [this](Registration& r) {
        r.connectStarting = true;
        r.id = nextId_++;
        return true;
    });
}

void SocketWatcher::noteConnectFailed(int fd) {
    update(fd, [](Registration& r) {
        r.connectStarting = false;
        return true;
    });
}

void SocketWatcher::noteConnecting(int fd) {
    update(fd, [](Registration& r) {
        r.connectStarting = false;
        r.connecting = true;
        r.connectDue = false;
        r.inputArmed = false;
        r.writeWanted = false;
        return true;
    });
}

void SocketWatcher::noteConnected(int fd) {
    update(fd, [this](Registration& r) {
        r.connectStarting = false;
        markConnected(r);
        return true;
    });
}

bool SocketWatcher::ensureRunning() {
    if (running_) {
        return true;
    }
    // The watcher takes no signals: they belong to the threads that expect them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, &SocketWatcher::threadMain, this);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    running_ = result == 0;
    return running_;
}

void SocketWatcher::wake() {
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can go wrong with an eventfd.
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof(one));
}

void SocketWatcher::drainWake() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof(count));
}

void SocketWatcher::post(const Registration& registration, int32_t event, int error) {
    registration.window->postMessage(registration.message, static_cast<uintptr_t>(registration.fd),
                                     selectParam(event, error));
}

void* SocketWatcher::threadMain(void* watcher) {
    static_cast<SocketWatcher*>(watcher)->run();
    return nullptr;
}

void SocketWatcher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (registrations_.empty()) {
            // From here on this thread touches nothing but the lock it is about to release, so
            // a registration may start the next thread at once.
            running_ = false;
            return;
        }
        pollSet_.clear();
        pollIds_.clear();
        pollSet_.push_back(pollfd{wakeFd_, POLLIN, 0});
        pollIds_.push_back(0);
        for (Registration& registration : registrations_) {
            if (registration.connectStarting) {
                continue;
            }
            if (registration.connectDue) {
                registration.connectDue = false;
                post(registration, eventConnect, 0);
            }
            short interest = 0;
            if (registration.acceptArmed || (registration.inputArmed && !registration.inputEnded)) {
                interest |= POLLIN;
            }
            if (registration.connecting || registration.writeWanted) {
                interest |= POLLOUT;
            }
            if (interest != 0) {
                pollSet_.push_back(pollfd{registration.fd, interest, 0});
                pollIds_.push_back(registration.id);
            }
        }
        lock.unlock();
        int ready = ::poll(pollSet_.data(), pollSet_.size(), -1);
        lock.lock();
        if (ready <= 0) {
            continue; // interrupted; the set is rebuilt from the registrations as they are now
        }
        if (pollSet_[0].revents != 0) {
            drainWake();
        }
        for (size_t i = 1; i < pollSet_.size(); ++i) {
            if (pollSet_[i].revents == 0) {
                continue;
            }
            // A registration removed or replaced during the poll is not this entry's any more.
            Registration* registration = find(pollSet_[i].fd);
            if (registration != nullptr && registration->id == pollIds_[i]) {
                handle(*registration, pollSet_[i].revents);
            }
        }
    }
}

void SocketWatcher::handle(Registration& registration, short revents) {
    constexpr short outputReady = POLLOUT | POLLERR | POLLHUP;
    if (registration.connecting && (revents & outputReady) != 0) {
        completeConnect(registration);
    } else if (registration.writeWanted && (revents & outputReady) != 0) {
        registration.writeWanted = false;
        if ((revents & POLLOUT) != 0) {
            post(registration, eventWrite, 0);
        }
    }
    if (registration.acceptArmed) {
        registration.acceptArmed = false;
        post(registration, eventAccept, 0);
    }
    if (registration.inputArmed && !registration.inputEnded &&
        (revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        readInput(registration, revents);
    }
}

// Data waiting is a read event; the end of the stream, once the data before it has been read, is
// the close event; a reset is the close event with its error.
void SocketWatcher::readInput(Registration& registration, short revents) {
    char byte = 0;
    ssize_t got = ::recv(registration.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) {
        registration.inputArmed = false;
        if ((registration.events & eventRead) != 0) {
            post(registration, eventRead, 0);
        }
        return;
    }
    int error = got == 0 ? 0 : errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        if ((revents & (POLLERR | POLLHUP)) != 0) {
            registration.inputArmed = false; // nothing to read after all; do not spin on it
        }
        return;
    }
    registration.inputArmed = false;
    if (error == ENOTCONN) {
        return; // not connected yet: connect arms the input again
    }
    registration.inputEnded = true;
    if ((registration.events & eventClose) != 0) {
        post(registration, eventClose, winsockError(error));
    }
}

void SocketWatcher::completeConnect(Registration& registration) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(registration.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    registration.connecting = false;
    if (error != 0) {
        if ((registration.events & eventConnect) != 0) {
            post(registration, eventConnect, winsockError(error));
        }
        return;
    }
    markConnected(registration);
    registration.connectDue = false;
    if ((registration.events & eventConnect) != 0) {
        post(registration, eventConnect, 0);
    }
}

} // namespace platform::sockets
