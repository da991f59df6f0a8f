// The display's per-biot costs: the two transfers that move a biot on a full-HD window, the
// four of the flicker-free move, and rendering a biot's image and mask from its lines.

#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace quorvane {

namespace gdi = platform::gdi;

namespace {

constexpr int32_t imageSize = 31; // a 30 x 30 box gives (w + 1) x (h + 1) images
constexpr int32_t lineCount = 40;

struct Segment {
    int32_t x0, y0, x1, y1, pen;
};

// Eight arms of five segments each from the centre, like a large biot.
struct Body {
    Segment segments[lineCount];
    Body() {
        int n = 0;
        for (int arm = 0; arm < 8; ++arm) {
            double x = 15, y = 15;
            for (int s = 0; s < 5; ++s, ++n) {
                const double angle = arm * 0.785398 + s * 0.3;
                const double nx = x + 2.8 * std::cos(angle);
                const double ny = y + 2.8 * std::sin(angle);
                segments[n] = {int32_t(x), int32_t(y), int32_t(nx), int32_t(ny), (arm + s) % 5};
                x = nx;
                y = ny;
            }
        }
    }
};

struct Scene {
    Body body;
    gdi::Framebuffer frame{1920, 1080};
    gdi::DeviceContext* window = gdi::acquireFramebufferDC(frame);
    gdi::DeviceContext* memory = gdi::createCompatibleDC(window);
    gdi::Bitmap* image = gdi::createCompatibleBitmap(window, imageSize, imageSize);
    gdi::Bitmap* mask = gdi::createMonochromeBitmap(imageSize, imageSize);
    gdi::Bitmap* original = nullptr;
    gdi::Pen* pens[6] = {gdi::createPen({0, 255, 0}),     gdi::createPen({0, 0, 255}),
                         gdi::createPen({255, 0, 0}),     gdi::createPen({0, 255, 255}),
                         gdi::createPen({255, 255, 255}), gdi::createPen({0, 0, 0})};
    gdi::Pen* originalPen = nullptr;

    Scene() {
        original = memory->selectBitmap(image);
        originalPen = memory->selectPen(pens[0]);
        renderImage();
        renderMask();
    }
    ~Scene() {
        memory->selectBitmap(original);
        memory->selectPen(originalPen);
        gdi::deleteDC(memory);
        gdi::releaseFramebufferDC(window);
        gdi::deleteBitmap(image);
        gdi::deleteBitmap(mask);
        for (gdi::Pen* pen : pens) {
            gdi::deletePen(pen);
        }
    }

    // Grouped by pen, each pen selected once, as the World renders.
    void renderImage() {
        memory->selectBitmap(image);
        memory->fillRect({0, 0, imageSize, imageSize}, gdi::StockBrush::Black);
        for (int p = 0; p < 5; ++p) {
            memory->selectPen(pens[p]);
            for (const Segment& s : body.segments) {
                if (s.pen == p) {
                    memory->moveTo(s.x0, s.y0);
                    memory->lineTo(s.x1, s.y1);
                }
            }
        }
    }
    void renderMask() {
        memory->selectBitmap(mask);
        memory->fillRect({0, 0, imageSize, imageSize}, gdi::StockBrush::White);
        memory->selectPen(pens[5]);
        for (const Segment& s : body.segments) {
            memory->moveTo(s.x0, s.y0);
            memory->lineTo(s.x1, s.y1);
        }
    }
    // The present on the other thread empties the list at the display's refresh.
    void present() {
        gdi::PixelRect taken[gdi::Framebuffer::maxDirty];
        std::lock_guard lock(frame.mutex());
        (void)frame.takeDirty(taken, gdi::Framebuffer::maxDirty);
    }
};

// One biot moved by one pixel: AND its mask at the old place, OR its image at the new one.
void BM_BiotMove(benchmark::State& state) {
    Scene scene;
    int32_t x = 0, y = 0;
    int64_t moves = 0;
    for (auto _ : state) {
        scene.memory->selectBitmap(scene.mask);
        scene.window->bitBlt(x, y, imageSize, imageSize, *scene.memory, 0, 0, gdi::RasterOp::And);
        x = (x + 37) % 1880;
        y = (y + 23) % 1040;
        scene.memory->selectBitmap(scene.image);
        scene.window->bitBlt(x, y, imageSize, imageSize, *scene.memory, 0, 0, gdi::RasterOp::Or);
        if (++moves % 1000 == 0) { // about 500 biots per frame
            scene.present();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiotMove);

// The flicker-free move: block out to the composition bitmap, AND, OR, block back.
void BM_BiotMoveFlickerFree(benchmark::State& state) {
    Scene scene;
    gdi::DeviceContext* compose = gdi::createCompatibleDC(scene.window);
    gdi::Bitmap* surface = gdi::createCompatibleBitmap(scene.window, 48, 48);
    gdi::Bitmap* composeOriginal = compose->selectBitmap(surface);
    const int32_t block = imageSize + 7;
    int32_t x = 4, y = 4;
    int64_t moves = 0;
    for (auto _ : state) {
        compose->bitBlt(0, 0, block, block, *scene.window, x - 4, y - 4, gdi::RasterOp::Copy);
        scene.memory->selectBitmap(scene.mask);
        compose->bitBlt(4, 4, block - 4, block - 4, *scene.memory, 0, 0, gdi::RasterOp::And);
        scene.memory->selectBitmap(scene.image);
        compose->bitBlt(5, 5, block - 4, block - 4, *scene.memory, 0, 0, gdi::RasterOp::Or);
        scene.window->bitBlt(x - 4, y - 4, block, block, *compose, 0, 0, gdi::RasterOp::Copy);
        x = 4 + (x + 37) % 1870;
        y = 4 + (y + 23) % 1030;
        if (++moves % 1000 == 0) {
            scene.present();
        }
    }
    compose->selectBitmap(composeOriginal);
    gdi::deleteBitmap(surface);
    gdi::deleteDC(compose);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiotMoveFlickerFree);

// A biot's colour image: black fill and 40 lines, each pen selected once.
void BM_RenderImage(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.renderImage();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(BM_RenderImage);

// Its mask: white fill and the same 40 lines in black on one bit per pixel.
void BM_RenderMask(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.renderMask();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(BM_RenderMask);

// A context per frame: what the pool costs.
void BM_MemoryContext(benchmark::State& state) {
    for (auto _ : state) {
        gdi::DeviceContext* dc = gdi::createCompatibleDC(nullptr);
        benchmark::DoNotOptimize(dc);
        gdi::deleteDC(dc);
    }
}
BENCHMARK(BM_MemoryContext);

} // namespace

} // namespace quorvane
