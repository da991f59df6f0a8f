#include "links/LinkAttempt.h"

#include "platform/threads/ThreadPriority.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace quorvane {

namespace sockets = platform::sockets;

namespace {

// A host text shorter than this is looked up by name even when it reads as an address, so that
// abbreviated forms such as "1.2.3" are not taken for 1.2.0.3.
constexpr size_t shortestDottedAddress = 7;

enum class Outcome { Unresolved, Failed, Connected };

// What an attempt takes with it: nothing of it is read from the manager while it runs.
struct Attempt {
    std::shared_ptr<LinkManager::AttemptGuard> guard;
    sockets::SocketApi api;
    int32_t k = 0;
    int32_t side = 0;
    uint32_t generation = 0;
    char host[48] = {};
    uint16_t port = 0;
};

void closeOwn(const Attempt& attempt, sockets::Socket socket) {
    if (socket != sockets::invalidSocket) {
        attempt.api.closesocket(socket);
    }
}

// The slot takes the outcome, if it is still this attempt's. Runs under linkLock.
void report(LinkManager& manager, const Attempt& attempt, Outcome outcome, sockets::Socket socket,
            uint32_t address) QUOR_REQUIRES(manager) {
    ConnectionSlot& slot = manager.slots[attempt.k];
    if (slot.generation != attempt.generation || slot.side != ConnectionSlot::sidePending ||
        manager.library == nullptr) {
        closeOwn(attempt, socket);
        return;
    }
    switch (outcome) {
    case Outcome::Unresolved:
        manager.releaseSlot(slot);
        slot.status = LinkStatus::unresolved;
        return;
    case Outcome::Failed:
        closeOwn(attempt, socket);
        manager.releaseSlot(slot);
        slot.status = LinkStatus::connectFailed;
        return;
    case Outcome::Connected:
        break;
    }
    for (const ConnectionSlot& other : manager.slots) {
        if (&other != &slot && other.side == slot.requestedSide) {
            // The other world linked this side in while the attempt waited: one link a side.
            closeOwn(attempt, socket);
            manager.releaseSlot(slot);
            slot.status = LinkStatus::alreadyLinked;
            return;
        }
    }
    const uint32_t message = platform::window::msgSocketBase + static_cast<uint32_t>(attempt.k);
    if (attempt.api.WSAAsyncSelect(socket, manager.window, message,
                                   sockets::eventRead | sockets::eventConnect |
                                       sockets::eventClose) != 0) {
        closeOwn(attempt, socket);
        manager.releaseSlot(slot);
        slot.status = LinkStatus::connectFailed;
        return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(slot.address, sizeof slot.address, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    slot.socket = socket;
    slot.side = slot.requestedSide.load();
    slot.status = LinkStatus::linked;
    slot.outgoing = 1;
}

// The attempt has ended: the last one unloads the libraries given up meanwhile. Called with the
// guard's mutex held.
void leave(LinkManager::AttemptGuard& guard) {
    if (guard.running.fetch_sub(1) == 1) {
        for (sockets::SocketLibrary* library : guard.retired) {
            sockets::SocketLibrary::unload(library);
        }
        guard.retired.clear();
    }
}

void finish(const Attempt& attempt, Outcome outcome, sockets::Socket socket, uint32_t address) {
    std::lock_guard<std::mutex> hold(attempt.guard->mutex);
    LinkManager* manager = attempt.guard->manager;
    if (manager == nullptr) {
        closeOwn(attempt, socket);
        return;
    }
    const platform::threads::ScopedLock guard(*manager);
    auto& waiting = manager->attemptsWaiting[attempt.side];
    waiting = waiting > 0 ? waiting - 1 : 0;
    report(*manager, attempt, outcome, socket, address);
}

// Resolves, connects and reports; everything an attempt does with the socket library.
void connectOut(const Attempt& attempt) {
    const sockets::SocketApi& api = attempt.api;
    uint32_t address = sockets::inaddrNone;
    bool resolved = false;
    const uint32_t numeric = api.inet_addr(attempt.host);
    if (numeric != sockets::inaddrNone && std::strlen(attempt.host) >= shortestDottedAddress) {
        address = numeric;
        resolved = true;
    } else {
        const sockets::HostEntry* entry = api.gethostbyname(attempt.host);
        if (entry != nullptr && entry->addresses != nullptr && entry->addresses[0] != nullptr) {
            std::memcpy(&address, entry->addresses[0], sizeof address);
            resolved = true;
        }
    }
    if (!resolved) {
        finish(attempt, Outcome::Unresolved, sockets::invalidSocket, 0);
        return;
    }

    const sockets::Socket socket = api.socket(sockets::addressFamilyInet, sockets::socketStream, 0);
    if (socket == sockets::invalidSocket) {
        finish(attempt, Outcome::Failed, sockets::invalidSocket, 0);
        return;
    }
    sockets::SocketAddress peer;
    peer.port = api.htons(attempt.port);
    peer.address = address;
    // Blocking: the socket is registered for notifications only once it is connected.
    if (api.connect(socket, &peer, int(sizeof peer)) != 0) {
        finish(attempt, Outcome::Failed, socket, 0);
        return;
    }
    finish(attempt, Outcome::Connected, socket, address);
}

void run(std::unique_ptr<Attempt> work) {
    platform::threads::raiseCurrentThreadPriority(); // best effort
    const std::shared_ptr<LinkManager::AttemptGuard> guard = work->guard;
    connectOut(*work);
    work.reset(); // all of the attempt is gone before it counts as ended
    std::lock_guard<std::mutex> hold(guard->mutex);
    leave(*guard);
}

} // namespace

std::shared_ptr<LinkManager::AttemptGuard> newAttemptGuard(LinkManager* manager) {
    auto guard = std::make_shared<LinkManager::AttemptGuard>();
    guard->manager = manager;
    return guard;
}

void retireAttemptGuard(LinkManager::AttemptGuard& guard) {
    std::lock_guard<std::mutex> hold(guard.mutex);
    guard.manager = nullptr;
}

void unloadWhenIdle(LinkManager::AttemptGuard& guard, sockets::SocketLibrary* library) {
    if (library == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(guard.mutex);
    if (guard.running.load() > 0) {
        guard.retired.push_back(library); // rare: a stop while an attempt still waits
        return;
    }
    sockets::SocketLibrary::unload(library);
}

bool startConnectAttempt(LinkManager& manager, int32_t k) {
    std::unique_ptr<Attempt> attempt(new (std::nothrow) Attempt);
    if (attempt == nullptr) {
        return false;
    }
    const ConnectionSlot& slot = manager.slots[k];
    attempt->guard = manager.attemptGuard;
    attempt->api = manager.api;
    attempt->k = k;
    attempt->generation = slot.generation;
    std::memcpy(attempt->host, slot.host, sizeof attempt->host);
    attempt->host[sizeof attempt->host - 1] = '\0';
    const int32_t side = slot.requestedSide;
    if (side < 0 || side >= 4) {
        return false;
    }
    attempt->side = side;
    attempt->port = manager.ports[side];
    LinkManager::AttemptGuard& guard = *manager.attemptGuard;
    guard.running.fetch_add(1);
    manager.attemptsWaiting[side] += 1;
    try {
        std::thread(run, std::move(attempt)).detach();
    } catch (const std::system_error&) {
        guard.running.fetch_sub(1); // the library is still the manager's: nothing to unload
        manager.attemptsWaiting[side] -= 1;
        return false;
    }
    return true;
}

} // namespace quorvane
