#pragma once
// A World over a headless window, for tests and fuzz targets: the fixture opens a frame's
// drawing contexts the way the simulation loop does. Header only, so that any test program or
// fuzz target can include it.

#include "biots/Biot.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessWindow.h"
#include "world/World.h"

#include <cassert>
#include <cstdint>
#include <mutex>

namespace quorvane {

namespace fixture {

// The procedure of a test window: the tests drive the World directly, not through messages.
inline intptr_t ignoreMessages(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// A World whose bounds are the window, inside an open frame. Biots given to add() are owned by
// the World's slots and deleted with the fixture.
class WorldFixture {
public:
    explicit WorldFixture(int32_t width = 200, int32_t height = 150)
        : window(width, height, ignoreMessages), world(&window, nullptr) {
        world.right = width;
        world.bottom = height;
        beginFrame();
    }
    ~WorldFixture() {
        endFrame();
        for (std::unique_ptr<Biot>& biot : world.slots) {
            biot.reset();
        }
    }
    WorldFixture(const WorldFixture&) = delete;
    WorldFixture& operator=(const WorldFixture&) = delete;

    void beginFrame() {
        if (world.windowDC == nullptr) {
            world.windowDC = window.getDC();
            world.memoryDC = platform::gdi::createCompatibleDC(world.windowDC);
        }
    }
    void endFrame() {
        if (world.windowDC != nullptr) {
            world.releaseComposeSurface();
            platform::gdi::deleteDC(world.memoryDC);
            window.releaseDC(world.windowDC);
            world.memoryDC = nullptr;
            world.windowDC = nullptr;
        }
    }

    // A new biot in the lowest free slot.
    Biot& add() {
        Biot* biot = new Biot(&world);
        const int32_t added = world.addBiot(biot);
        assert(added == 1 && "the fixture's world has a free slot");
        (void)added;
        return *biot;
    }

    // The window's pixel as 0x00RRGGBB.
    [[nodiscard]] uint32_t screen(int32_t x, int32_t y) {
        platform::gdi::Framebuffer& fb = window.framebuffer();
        std::lock_guard<std::mutex> hold(fb.mutex());
        if (x < 0 || y < 0 || x >= fb.width() || y >= fb.height()) {
            return 0;
        }
        return fb.pixels()[y * fb.width() + x];
    }

    platform::window::HeadlessWindow window;
    World world;
};

// The pixel of a bitmap, read through a context of its own (monochrome: 0 or 0xFFFFFF).
inline uint32_t bitmapPixel(platform::gdi::Bitmap* bitmap, int32_t x, int32_t y) {
    platform::gdi::DeviceContext* dc = platform::gdi::createCompatibleDC(nullptr);
    platform::gdi::Bitmap* previous = dc->selectBitmap(bitmap);
    const uint32_t value = dc->pixel(x, y);
    dc->selectBitmap(previous);
    platform::gdi::deleteDC(dc);
    return value;
}

// Gene records for hand-made bodies: every colour state shows colour.
inline void setSegment(SegmentGene& gene, int32_t dx, int32_t dy, ColourNumber colour,
                       int32_t flags = 1, int32_t motorDelay = 0) {
    gene.dx = static_cast<int8_t>(dx);
    gene.dy = static_cast<int8_t>(dy);
    for (uint8_t& c : gene.colors) {
        c = static_cast<uint8_t>(colourNumber(colour));
    }
    gene.flags = static_cast<uint8_t>(flags);
    gene.motorDelay = static_cast<uint8_t>(motorDelay);
}

inline void setBody(BodyGene& body, int32_t symmetry, int32_t mirror, int32_t sizeClass,
                    int32_t heading = 0) {
    body.symmetry = static_cast<uint8_t>(symmetry);
    body.mirror = static_cast<uint8_t>(mirror);
    body.sizeClass = static_cast<uint8_t>(sizeClass);
    body.heading = static_cast<int16_t>(heading);
}

} // namespace fixture

} // namespace quorvane
