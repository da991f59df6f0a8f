#pragma once
// Outgoing connect attempts: one short-lived thread each, resolving and connecting outside
// linkLock. A slot may be released, and even taken again, while its attempt runs (a settings
// change, closeAll, stop); the attempt touches its slot only when the slot's generation is still
// the one it started with, checked under linkLock, and otherwise closes its own socket.
//
// The AttemptGuard outlives the manager, so an attempt that ends at process exit finds the
// manager gone and only closes its socket. It also keeps the socket library loaded while
// attempts run: a library that stop gives up then is unloaded by the last attempt to end.
// Lock order: the guard's mutex before linkLock, never the other way round.

#include "links/LinkManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvane {

struct LinkManager::AttemptGuard {
    std::mutex mutex;                // held while an attempt reports to the manager
    LinkManager* manager = nullptr;  // null once the manager is being destroyed
    std::atomic<int32_t> running{0}; // attempts started and not yet ended
    std::vector<platform::sockets::SocketLibrary*> retired; // to unload when running reaches 0
};

[[nodiscard]] std::shared_ptr<LinkManager::AttemptGuard> newAttemptGuard(LinkManager* manager);
// Cuts the manager off: once this returns, no attempt touches it again.
void retireAttemptGuard(LinkManager::AttemptGuard& guard);
// Unloads a library the manager has given up, at once or when the last running attempt ends.
// Call without holding linkLock.
void unloadWhenIdle(LinkManager::AttemptGuard& guard, platform::sockets::SocketLibrary* library);

// Starts the attempt for slot k, which the caller has just made pending under linkLock, and
// counts it among its side's waiting attempts until it ends. False when no thread could be
// started.
[[nodiscard]] bool startConnectAttempt(LinkManager& manager, int32_t k);

} // namespace quorvane
