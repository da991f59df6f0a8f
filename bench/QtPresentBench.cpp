// The Qt window's part of a present, on Qt's offscreen platform: the changes copied into the
// widget's image, the repaint region asked for, and the paint that copies the image into the
// window's backing store, for a moving default world and a full one on a full-HD window.
#if defined(QUOR_WITH_QT)

#include "bench/MovingBoxes.h"
#include "platform/gdi/Gdi.h"
#include "platform/qt/QtPresenter.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvane {

namespace gdi = platform::gdi;

namespace {

constexpr int32_t frameWidth = MovingBoxes::width;
constexpr int32_t frameHeight = MovingBoxes::height;

QApplication& application() {
    static int argc = 1;
    static char name[] = "quor_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

// Paints as the saver's widget does: the image, rectangle by rectangle of the region.
class ImageWidget final : public QWidget {
public:
    QImage image{frameWidth, frameHeight, QImage::Format_RGB32};
    int64_t painted = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        for (const QRect& r : event->region()) {
            painter.drawImage(r, image, r);
            painted += int64_t(r.width()) * r.height();
        }
    }
};

void BM_QtPresentAndPaint(benchmark::State& state) {
    QApplication& app = application();
    ImageWidget widget;
    widget.setAttribute(Qt::WA_OpaquePaintEvent);
    widget.resize(frameWidth, frameHeight);
    widget.show();
    app.processEvents();
    gdi::Framebuffer frame(frameWidth, frameHeight);
    platform::qt::presentFrame(frame, widget.image, true, widget);
    app.processEvents();
    MovingBoxes boxes(int32_t(state.range(0)));
    widget.painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        boxes.markFrame(frame);
        state.ResumeTiming();
        platform::qt::presentFrame(frame, widget.image, false, widget);
        app.processEvents(); // the paint
    }
    state.counters["paintedPixels/frame"] =
        double(widget.painted) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_QtPresentAndPaint)
    ->Arg(20)
    ->Arg(500)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace quorvane

#endif
