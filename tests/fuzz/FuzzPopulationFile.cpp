// Loads arbitrary bytes as the population file into a World over a headless window, lets what
// it loaded live a few frames, and prints the file as the dump does. A damaged or hostile file
// must neither crash, nor read or write outside a table or a bitmap, nor hang, nor make the
// loader allocate far beyond the file's own size; the dump either succeeds or says why not.

#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "tests/fuzz/FuzzScratchFile.h"
#include "world/PopulationDump.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvane {

namespace {

constexpr int32_t worldWidth = 320;
constexpr int32_t worldHeight = 240;
constexpr size_t inputLimit = 64 * 1024;
constexpr int32_t frames = 16; // enough to unfold a ring, check for a birth and regrow
constexpr uint32_t generatorSeed = 42;

const std::string& scratchFile() {
    return fuzzScratchFile("quorvane-fuzz-population", ".dat");
}

} // namespace

} // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t used = size < inputLimit ? size : inputLimit;
    if (std::FILE* file = std::fopen(scratchFile().c_str(), "wb")) {
        if (used > 0) {
            std::fwrite(data, 1, used, file);
        }
        std::fclose(file);
    }
    // A refused file seeds a new population and births draw too: the same input, the same run.
    RandomSource::seed(generatorSeed);

    const PopulationDump dump = dumpPopulationFile(scratchFile());
    if (dump.ok != dump.error.empty()) {
        __builtin_trap();
    }

    static platform::window::HeadlessWindow window(worldWidth, worldHeight, fixture::ignoreMessages,
                                                   platform::window::PlacementPolicy::Refuse);
    World world(&window, nullptr);
    world.populationPath = scratchFile();
    world.right = worldWidth;
    world.bottom = worldHeight;
    for (WorldSide* side : world.sides) {
        side->reset(&world);
    }
    world.population = 3;
    world.highWater = 3;
    world.startNew = 0;
    world.windowDC = window.getDC();
    world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
    world.seedOrLoad();
    if (world.biotCount < 0 || world.biotCount > World::slotCount ||
        world.highWater > World::slotCount) {
        __builtin_trap();
    }
    // What was loaded lives on, stepped by the simulation loop's own step pass.
    for (int32_t frame = 0; frame < frames; ++frame) {
        const platform::threads::ScopedLock frameLock(world);
        world.stepAll();
    }
    for (std::unique_ptr<Biot>& biot : world.slots) {
        biot.reset();
    }
    world.releaseComposeSurface();
    platform::gdi::deleteDC(world.memoryDC);
    window.releaseDC(world.windowDC);
    world.memoryDC = nullptr;
    world.windowDC = nullptr;
    return 0;
}
