// Arbitrary bytes as the population file "quor31.dat": the World loads them at the start of a
// run and lets what it loaded live a few frames, and the dump prints them as JSON. A damaged or
// hostile file must give a population (its own or a new one) or a clear error, never a crash
// nor a read or write outside a table, a slot or a bitmap.

#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/PopulationDump.h"
#include "world/RandomSource.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

constexpr int32_t worldWidth = 320;
constexpr int32_t worldHeight = 240;
constexpr int32_t frames = 16;            // enough to unfold a ring, check for a birth and regrow
constexpr int32_t fallbackPopulation = 4; // a refused file seeds this many new biots
constexpr uint32_t generatorSeed = 42;

// The file the World reads: one per process, so that parallel fuzzing jobs keep apart, and
// removed when the process ends.
struct FuzzFile {
    FuzzFile() {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error) {
            folder = ".";
        }
        path =
            (folder / ("quor31-fuzz-" + std::to_string(std::random_device()()) + ".dat")).string();
    }
    ~FuzzFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& filePath() {
    static const FuzzFile file;
    return file.path;
}

// A window that refuses the file's placement keeps the frame buffer small; placements have
// tests of their own.
World& fuzzWorld() {
    static platform::window::HeadlessWindow window(worldWidth, worldHeight, fixture::ignoreMessages,
                                                   platform::window::PlacementPolicy::Refuse);
    static World* world = [] {
        World* made = new World(&window, nullptr);
        made->right = worldWidth;
        made->bottom = worldHeight;
        for (WorldSide* side : made->sides) {
            side->reset(made);
        }
        made->populationPath = filePath();
        return made;
    }();
    return *world;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = fuzzWorld();
    if (!writeFile(world.populationPath, data, size)) {
        return 0;
    }
    // A new population after a refused file draws from the generator: the same input, the same
    // population.
    RandomSource::seed(generatorSeed);

    const PopulationDump dump = dumpPopulationFile(world.populationPath);
    if (dump.ok != dump.error.empty()) {
        __builtin_trap(); // a dump either succeeds or says why not
    }

    world.windowDC = world.window->getDC();
    world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
    world.startNew = 0;
    world.population = fallbackPopulation;
    world.highWater = world.population;
    world.seedOrLoad();
    if (world.biotCount < 1 || world.biotCount > world.highWater ||
        world.highWater >= World::slotCount) {
        __builtin_trap(); // every load ends with a population inside the slots
    }
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (int32_t i = 0; i < world.highWater; ++i) {
            Biot* biot = world.slots[i];
            if (biot != nullptr && biot->step() == 0) {
                delete biot;
                world.slots[i] = nullptr;
            }
        }
    }
    for (Biot*& biot : world.slots) {
        delete biot;
        biot = nullptr;
    }
    world.biotCount = 0;
    world.releaseComposeSurface();
    platform::gdi::deleteDC(world.memoryDC);
    world.window->releaseDC(world.windowDC);
    world.memoryDC = nullptr;
    world.windowDC = nullptr;
    return 0;
}
