#pragma once
// The only code that creates or destroys the running World: it is made on the saver window's
// first background erase, runs on its own simulation thread, and is taken down when the window
// goes or the user starts a new population.

#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane {

namespace platform::gdi {
class DeviceContext;
}
namespace platform::window {
class Window;
}
class World;

// mode: 0 start from the population file, 1 a new random population, 2 as the startNew setting
// says. adjust, when given, runs after the settings are loaded and before the thread starts
// (a headless run's command-line options).
void startWorld(platform::window::Window* window, std::unique_ptr<World>& worldSlot,
                platform::gdi::DeviceContext* dc, int32_t mode,
                const std::function<void(World&)>& adjust = {});

// Ends the thread of the World in worldSlot, then destroys the World.
void stopWorld(std::unique_ptr<World>& worldSlot);

uint32_t simulationThreadEntry(void* world);

// How long stopWorld waits for the thread before it keeps waiting regardless: the World is
// never destroyed while its thread may still run, and a stop request always ends the loop.
constexpr uint32_t stopWaitMs = 5000;

} // namespace quorvane
