#include "shell/WorldStartup.h"

#include "links/LinkManager.h"
#include "platform/threads/Threads.h"
#include "platform/window/Window.h"
#include "settings/Settings.h"
#include "world/World.h"

#include <new>

namespace quorvane {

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

void startWorld(platform::window::Window* window, std::unique_ptr<World>& worldSlot,
                platform::gdi::DeviceContext* dc, int32_t mode,
                const std::function<void(World&)>& adjust) {
    if (worldSlot != nullptr) {
        return;
    }
    // Without the memory for a World or its thread, nothing starts: the slot stays empty, and the
    // caller says so or shows the black window.
    worldSlot.reset(new (std::nothrow) World(window, &theLinkManager()));
    if (worldSlot == nullptr) {
        return;
    }
    World& world = *worldSlot;
    if (dc != nullptr) {
        dc->fillRect(window->clientRect(), platform::gdi::StockBrush::Black);
    }
    settings::load(world);
    if (mode == modeFromFile || mode == modeNewPopulation) {
        world.startNew = mode;
    }
    if (adjust) {
        adjust(world);
    }

    world.thread.reset(new (std::nothrow) platform::threads::SimulationThread);
    if (world.thread == nullptr || !world.thread->start(simulationThreadEntry, &world)) {
        worldSlot.reset();
        return;
    }
    world.thread->setIdlePriority();
}

void stopWorld(std::unique_ptr<World>& worldSlot) {
    if (worldSlot == nullptr) {
        return;
    }
    World& world = *worldSlot;
    platform::threads::atomicIncrement(world.halted);
    if (platform::threads::SimulationThread* thread = world.thread.get()) {
        // Wake every sleep and waiting cue first, so the resume below gets the lock at once.
        thread->requestStop();
        world.resume();
        if (thread->waitForEnd(stopWaitMs) == platform::threads::WaitResult::TimedOut) {
            // No forced termination: the stop request ends the loop; wait for it.
            while (thread->waitForEnd(stopWaitMs) == platform::threads::WaitResult::TimedOut) {
            }
        }
        world.thread.reset();
    }
    worldSlot.reset();
}

} // namespace quorvane
