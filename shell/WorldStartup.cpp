#include "shell/WorldStartup.h"

#include "links/LinkManager.h"
#include "platform/threads/Threads.h"
#include "platform/window/Window.h"
#include "settings/Settings.h"
#include "world/World.h"

#include <new>

namespace {
constexpr int32_t modeFromFile = 0;
constexpr int32_t modeNewPopulation = 1;
} // namespace

uint32_t simulationThreadEntry(void* parameter) {
    auto* world = static_cast<World*>(parameter);
    if (world != nullptr && world->halted.load(std::memory_order_relaxed) != 0) {
        world->run();
    }
    return 0;
}

void startWorld(platform::window::Window* window, World** worldSlot,
                platform::gdi::DeviceContext* dc, int32_t mode,
                const std::function<void(World&)>& adjust) {
    if (*worldSlot != nullptr) {
        return;
    }
    World* world = new (std::nothrow) World(window, &theLinkManager());
    *worldSlot = world;
    if (world == nullptr) {
        return;
    }
    if (dc != nullptr) {
        dc->fillRect(window->clientRect(), platform::gdi::StockBrush::Black);
    }
    settings::load(*world);
    if (mode == modeFromFile || mode == modeNewPopulation) {
        world->startNew = mode;
    }
    if (adjust) {
        adjust(*world);
    }

    auto* thread = new (std::nothrow) platform::threads::SimulationThread;
    world->thread = thread;
    if (thread == nullptr || !thread->start(simulationThreadEntry, world)) {
        delete thread;
        world->thread = nullptr;
        delete world;
        *worldSlot = nullptr;
        return;
    }
    thread->setIdlePriority();
}

void stopWorld(World** worldSlot) {
    World* world = *worldSlot;
    if (world != nullptr) {
        platform::threads::atomicIncrement(world->halted);
        if (platform::threads::SimulationThread* thread = world->thread) {
            // Wake every sleep and waiting cue first, so the resume below gets the lock at once.
            thread->requestStop();
            world->resume();
            if (thread->waitForEnd(stopWaitMs) == platform::threads::WaitResult::TimedOut) {
                // No forced termination: the stop request ends the loop; wait for it.
                while (thread->waitForEnd(stopWaitMs) == platform::threads::WaitResult::TimedOut) {
                }
            }
            world->thread = nullptr;
            delete thread;
        }
        delete world;
    }
    *worldSlot = nullptr;
}
