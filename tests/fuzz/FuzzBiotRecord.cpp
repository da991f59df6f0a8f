// Decodes arbitrary bytes as a biot record into a World over a headless window, then
// draws, moves, erases and encodes the biot, and lets it live a few frames in the World (with
// whatever it gives birth to). Whatever a damaged file or a hostile peer sends must neither crash
// nor read or write outside a table or a bitmap.
//
// A byte after the 534 of the record selects options: bit 0 the flicker-free drawing, bit 1 the
// preview's five gene positions, bits 2-3 the reproduction mode, bits 4-6 the number of frames
// (8 to 64: enough to unfold, check for a birth and regrow).

#include "base/ByteBuffer.h"
#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>

namespace quorvane {

namespace {

constexpr int32_t worldWidth = 160;
constexpr int32_t worldHeight = 120;
constexpr size_t inputLimit = 4096;
constexpr uint32_t generatorSeed = 42;

World& fuzzWorld() {
    static platform::window::HeadlessWindow window(worldWidth, worldHeight,
                                                   fixture::ignoreMessages);
    static World* world = [] {
        World* made = new World(&window, nullptr);
        made->right = worldWidth;
        made->bottom = worldHeight;
        for (WorldSide* side : made->sides) {
            side->reset(made);
        }
        return made;
    }();
    return *world;
}

} // namespace

} // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = fuzzWorld();
    const size_t used = size < inputLimit ? size : inputLimit;
    const uint8_t options = size > size_t(Biot::recordSize) ? data[Biot::recordSize] : 0;
    world.flickerFree = options & 1;
    world.genePositions = (options & 2) != 0 ? 5 : 10;
    world.asexual = 1 + ((options >> 2) & 3) % 3;
    const int32_t frames = 8 * (1 + ((options >> 4) & 7));
    RandomSource::seed(
        generatorSeed); // births draw from the generator: the same input, the same run

    ByteBuffer input;
    if (used > 0) {
        input.append(data, static_cast<int32_t>(used));
    }
    world.windowDC = world.window->getDC();
    world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
    {
        Biot biot(&world);
        biot.decode(input);
        biot.show();
        biot.moveBy(3, -2);
        biot.move();
        biot.drawnLeft = biot.left;
        biot.drawnTop = biot.top;
        biot.renderImage(colourNumber(ColourNumber::yellow));
        biot.erase();
        ByteBuffer output;
        biot.encode(output);
        if (output.size != Biot::recordSize) {
            __builtin_trap();
        }
    }
    // The same record living in the World, stepped by the simulation loop's own step pass.
    Biot* living = new Biot(&world);
    input.readPos = 0;
    living->decode(input);
    if (world.addBiot(living) != 0) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            const platform::threads::ScopedLock frameLock(world);
            world.stepAll();
        }
    } else {
        delete living;
    }
    for (std::unique_ptr<Biot>& biot : world.slots) {
        biot.reset();
    }
    world.highWater = 0;
    world.biotCount = 0;
    world.releaseComposeSurface();
    platform::gdi::deleteDC(world.memoryDC);
    world.window->releaseDC(world.windowDC);
    world.memoryDC = nullptr;
    world.windowDC = nullptr;
    return 0;
}
