#pragma once
// What a running world asks of its links to other worlds. The world sits below the links: it
// knows them only through this interface, which the LinkManager (links/LinkManager.h) implements,
// so nothing under world/ includes links/. The lock is the link manager's: the simulation thread
// takes it only while already holding the World's lock, around the side queues (world/WorldSide.h).

#include "platform/threads/ThreadSafety.h"

#include <cstdint>
#include <functional>

namespace quorvane {

namespace platform::window {
class Window;
}

class Biot;
class World;

class QUOR_CAPABILITY("mutex") WorldLinks {
public:
    virtual ~WorldLinks() = default;

    // The lock of the side queues and the connection slots.
    virtual void lock() QUOR_ACQUIRE() = 0;
    virtual void unlock() QUOR_RELEASE() = 0;

    // The network settings, read from the store at the start of a full-size run.
    virtual void readSettings() = 0;
    // Binds the socket library for the window and the world; false when networking is off or the
    // library cannot be used.
    virtual bool start(platform::window::Window* window, World* world) = 0;
    // Whether the user has networking switched on, and whether the socket library is bound.
    [[nodiscard]] virtual bool networkWanted() const = 0;
    [[nodiscard]] virtual bool libraryLoaded() const = 0;
    // Opens or closes the listening socket to match the settings; false when it is wanted but
    // could not be made.
    virtual bool updateListening() = 0;
    // Starts a connect attempt for every enabled side that has no link.
    virtual void connectAllSides() = 0;
    // The sending work of every connection, once a frame before the steps.
    virtual void serviceAll() = 0;
    // Whether any side is linked: an empty world then waits for arrivals instead of reseeding.
    [[nodiscard]] virtual bool hasLiveLink() const = 0;
    // Ends every connection at the end of a run.
    virtual void closeAll() = 0;
    // Hands every biot sent and not yet answered for to visit, with the side it left by. These
    // are still this world's: a save writes them. Called under the lock.
    virtual void forEachBiotInTransit(const std::function<void(const Biot&, int32_t side)>& visit)
        QUOR_REQUIRES(this) = 0;
    // Biots that have come in (entered) and left (exited, accepted by the other world) through
    // each side, in side-index order, since the links were made; the counts only grow.
    virtual void crossingTotals(uint32_t* entered, uint32_t* exited) const {
        for (int32_t i = 0; i < 4; ++i) {
            entered[i] = 0;
            exited[i] = 0;
        }
    }
    // Biots of this world sent to another and not yet answered for. Under the lock.
    [[nodiscard]] virtual int32_t biotsInTransit() const { return 0; }
};

} // namespace quorvane
