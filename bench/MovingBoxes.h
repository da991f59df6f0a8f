#pragma once
// Biots' boxes moving over a full-HD window, for the present benchmarks: boxes of 10 to 50
// pixels from a fixed seed, each frame erased at the old place and shown at the new one.

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quorvane {

struct MovingBoxes {
    static constexpr int32_t width = 1920;
    static constexpr int32_t height = 1080;

    struct Moving {
        platform::gdi::PixelRect box;
        int32_t dx = 0;
        int32_t dy = 0;
    };
    std::vector<Moving> moving;

    explicit MovingBoxes(int32_t biots) {
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int32_t i = 0; i < biots; ++i) {
            const int32_t side = 10 + int32_t(next() % 41);
            const int32_t x = int32_t(next() % uint32_t(width - side));
            const int32_t y = int32_t(next() % uint32_t(height - side));
            moving.push_back({{x, y, x + side + 1, y + side + 1},
                              int32_t(next() % 7) - 3,
                              int32_t(next() % 7) - 3});
        }
    }

    // One frame of the simulation, marked in the framebuffer under its lock.
    void markFrame(platform::gdi::Framebuffer& frame) {
        std::lock_guard lock(frame.mutex());
        for (Moving& m : moving) {
            frame.markDirty(m.box);
            if (m.box.left + m.dx < 0 || m.box.right + m.dx > width) {
                m.dx = -m.dx;
            }
            if (m.box.top + m.dy < 0 || m.box.bottom + m.dy > height) {
                m.dy = -m.dy;
            }
            m.box = {m.box.left + m.dx, m.box.top + m.dy, m.box.right + m.dx, m.box.bottom + m.dy};
            frame.markDirty(m.box);
        }
    }
};

} // namespace quorvane
