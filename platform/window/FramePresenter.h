#pragma once
// Presenting a window's framebuffer: the user-interface thread copies what the simulation thread
// changed into the image the display shows, at the display's refresh. Only the changed
// rectangles are copied, under the framebuffer's own short lock, never the World's: a frame may
// hold the World's lock for seconds (the extinction cue), and the picture must not freeze.

#include "platform/gdi/Gdi.h"

#include <cstdint>

namespace quorvane {

namespace platform::window {

// The image presented: 32-bit pixels 0xAARRGGBB, stride in pixels.
struct PresentTarget {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

constexpr uint32_t opaqueAlpha = 0xFF000000u; // the framebuffer's pixels carry no alpha

// The framebuffer's size now.
struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
};
[[nodiscard]] FrameSize frameSize(gdi::Framebuffer& framebuffer);

// Copies what changed in the framebuffer into the target and puts the rectangles copied in
// rects: the changed tiles (Framebuffer::tileSide), a rectangle for each run of them in a row,
// rows from the top, left to right (at most capacity of them, the rest joined into the last;
// when they cover half the picture or more, the whole picture as one); with whole, copies
// everything and gives the whole area as one rectangle. The framebuffer's lock is held only
// for the copy of the changed pixels. Returns how
// many rectangles were copied, or -1 when the target's size is not the framebuffer's (it was
// resized): nothing is copied, and the caller makes a target of frameSize and presents again with
// whole.
// Joining: whether changes over half the picture are copied and given as the whole picture
// (cheaper for a target that is then painted rectangle by rectangle), or kept as their tiles
// (cheaper for a target whose rectangles cost nothing more to show than their pixels), or given
// as they were drawn, a biot's erase and show joined into one (for a target where each rectangle
// costs a request and each pixel a read: half the rectangles of the tiles and a third less area;
// the tiles when there are more than capacity - 1 of them).
enum class Join { HalfIsWhole, Tiles, Drawn };
// Under the framebuffer's lock: takes what changed as the rectangles presentChanges would copy,
// copying nothing (for a target that is the framebuffer's own memory).
[[nodiscard]] int32_t takeChangedRects(gdi::Framebuffer& framebuffer, gdi::PixelRect* rects,
                                       int32_t capacity, Join join);
[[nodiscard]] int32_t presentChanges(gdi::Framebuffer& framebuffer, const PresentTarget& target,
                                     bool whole, gdi::PixelRect* rects, int32_t capacity,
                                     Join join = Join::HalfIsWhole);

} // namespace platform::window

} // namespace quorvane
