// Reads arbitrary bytes as a biot file, and adds what it accepts to a World over a headless
// window at a drop point, as a drop on the watching window does, then lets it live a few frames.
// A damaged or hostile file must neither crash, nor read or write outside a table or a bitmap; a
// file that is accepted holds a record that decoding leaves as it is, and its biot lands wholly
// inside the world.
//
// The input's first four bytes are the drop point (x, y: 16 bits each, little-endian, taken as
// signed); the rest is the file.

#include "base/ByteBuffer.h"
#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "tests/fuzz/FuzzScratchFile.h"
#include "world/BiotFile.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quorvane {

namespace {

constexpr int32_t worldWidth = 320;
constexpr int32_t worldHeight = 240;
constexpr size_t inputLimit = 4096;
constexpr int32_t frames = 16; // enough to unfold, check for a birth and regrow
constexpr uint32_t generatorSeed = 42;

const std::string& scratchFile() {
    return fuzzScratchFile("quorvane-fuzz-biot", ".biot");
}

} // namespace

} // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const Point at{int16_t(data[0] | data[1] << 8), int16_t(data[2] | data[3] << 8)};
    const size_t used = size - 4 < inputLimit ? size - 4 : inputLimit;
    if (std::FILE* file = std::fopen(scratchFile().c_str(), "wb")) {
        if (used > 0) {
            std::fwrite(data + 4, 1, used, file);
        }
        std::fclose(file);
    }
    ByteBuffer record;
    const std::string problem = readBiotFile(scratchFile(), record);
    if (!problem.empty()) {
        if (record.size != 0) {
            __builtin_trap(); // a refused file hands nothing on
        }
        return 0;
    }
    if (record.size != Biot::recordSize || Biot::recordDamage(record) != nullptr) {
        __builtin_trap();
    }
    RandomSource::seed(
        generatorSeed); // births draw from the generator: the same input, the same run

    static platform::window::HeadlessWindow window(worldWidth, worldHeight, fixture::ignoreMessages,
                                                   platform::window::PlacementPolicy::Refuse);
    World world(&window, nullptr);
    world.right = worldWidth;
    world.bottom = worldHeight;
    for (WorldSide* side : world.sides) {
        side->reset(&world);
    }
    world.highWater = 0;
    {
        // As a drop does: outside a frame, the world standing still.
        const platform::threads::ScopedLock held(world);
        const Biot* added = addBiotFromRecord(world, record, &at);
        if (added == nullptr || added->left < 0 || added->top < 0 ||
            (added->right < worldWidth) != (added->right - added->left < worldWidth) ||
            (added->bottom < worldHeight) != (added->bottom - added->top < worldHeight)) {
            __builtin_trap(); // inside the world, unless it is larger than the world
        }
    }
    world.windowDC = window.getDC();
    world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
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
