// The shared-memory present against a real X server (a private Xvfb): what is drawn into the
// framebuffer, from another thread, is what the window shows, pixel for pixel; a resize, an
// expose and the move back to the heap keep it so; a size the segments cannot take is told.
// Skipped where Xvfb is missing.

#include "platform/qt/XShmPresenter.h"

#include "platform/gdi/Gdi.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace quorvane {

namespace {

namespace gdi = platform::gdi;
using platform::qt::XShmPresenter;

constexpr int32_t windowWidth = 320;
constexpr int32_t windowHeight = 200;

class XShmPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "640x400x24", "-nolisten",  "tcp",      nullptr};
        if (posix_spawnp(&server_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            server_ = 0;
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        if (server_ != 0 && poll(&ready, 1, 60000) > 0) { // a busy machine may take its time
            char text[16] = {};
            const ssize_t n = read(fds[0], text, sizeof text - 1);
            for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
                number += text[i];
            }
        }
        close(fds[0]);
        if (number.empty()) {
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        }
        connection_ = xcb_connect((":" + number).c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection_), 0);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t background[] = {0x00336699};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          windowWidth, windowHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, background);
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }

    void TearDown() override {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
        if (server_ != 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    // The window's pixels as the server has them, after every request sent so far.
    std::vector<uint32_t> shown(int32_t width, int32_t height) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0,
                                              uint16_t(width), uint16_t(height), ~0u),
                                nullptr);
        std::vector<uint32_t> pixels;
        if (reply != nullptr) {
            const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
            pixels.assign(data, data + xcb_get_image_data_length(reply) / 4);
            std::free(reply);
        }
        for (uint32_t& p : pixels) {
            p &= 0xFFFFFFu;
        }
        return pixels;
    }

    std::vector<uint32_t> drawn(gdi::Framebuffer& frame) {
        std::lock_guard lock(frame.mutex());
        return {frame.pixels(), frame.pixels() + size_t(frame.width()) * size_t(frame.height())};
    }

    // A frame of random rectangles and lines, drawn between the presenter's two calls on a
    // thread of its own, as the simulation draws.
    void drawFrame(XShmPresenter& presenter, gdi::Framebuffer& frame, std::mt19937& random) {
        std::thread([&] {
            presenter.beginDrawing();
            gdi::DeviceContext* dc = gdi::acquireFramebufferDC(frame);
            gdi::Pen* pen = gdi::createPen({uint8_t(random()), uint8_t(random()), 255});
            gdi::Pen* old = dc->selectPen(pen);
            for (int i = 0; i < 40; ++i) {
                const int32_t x = int32_t(random() % 400) - 40, y = int32_t(random() % 260) - 30;
                dc->fillRect({x, y, x + int32_t(random() % 30), y + int32_t(random() % 20)},
                             i % 3 == 0 ? gdi::StockBrush::Black : gdi::StockBrush::White);
                dc->moveTo(x, y);
                dc->lineTo(int32_t(random() % 320), int32_t(random() % 200));
            }
            dc->selectPen(old);
            gdi::deletePen(pen);
            gdi::releaseFramebufferDC(dc);
            presenter.endDrawing();
        }).join();
    }

    pid_t server_ = 0;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

TEST_F(XShmPresenterTest, TheWindowShowsEachFrameAsDrawnWithoutACopy) {
    gdi::Framebuffer frame(windowWidth, windowHeight);
    std::unique_ptr<XShmPresenter> presenter = XShmPresenter::create(connection_, window_, frame);
    ASSERT_NE(presenter, nullptr) << "Xvfb shares memory with a local client";
    {
        std::lock_guard lock(frame.mutex());
        ASSERT_TRUE(frame.pixelsInStore());
    }
    presenter->present(true);
    EXPECT_EQ(shown(windowWidth, windowHeight), drawn(frame)) << "the first picture, black";

    std::mt19937 random(7);
    for (int n = 0; n < 12; ++n) {
        drawFrame(*presenter, frame, random);
        ASSERT_EQ(shown(windowWidth, windowHeight), drawn(frame)) << "frame " << n;
    }

    // An expose (the server painted the background over it) shows the whole picture again.
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    presenter->present(false);
    EXPECT_NE(shown(windowWidth, windowHeight), drawn(frame)) << "nothing changed, nothing put";
    presenter->present(true);
    EXPECT_EQ(shown(windowWidth, windowHeight), drawn(frame));

    // A smaller size takes a new segment; the changes made by the resize alone are shown at
    // the next refresh.
    frame.resize(200, 120);
    presenter->present(false);
    drawFrame(*presenter, frame, random);
    {
        std::lock_guard lock(frame.mutex());
        EXPECT_TRUE(frame.pixelsInStore());
    }
    EXPECT_EQ(shown(200, 120), drawn(frame));
    EXPECT_TRUE(presenter->working());

    // The presenter gone, the framebuffer keeps its picture on the heap.
    const std::vector<uint32_t> before = drawn(frame);
    presenter.reset();
    {
        std::lock_guard lock(frame.mutex());
        EXPECT_FALSE(frame.pixelsInStore());
    }
    EXPECT_EQ(drawn(frame), before);
}

// A put names at most 65535 pixels a side: a wider framebuffer stays on the heap, and the
// presenter says it no longer works, so that the window presents its own way.
TEST_F(XShmPresenterTest, ASizeTheSegmentsCannotTakeIsTold) {
    gdi::Framebuffer frame(windowWidth, windowHeight);
    std::unique_ptr<XShmPresenter> presenter = XShmPresenter::create(connection_, window_, frame);
    ASSERT_NE(presenter, nullptr);
    frame.resize(70000, 2);
    presenter->present(false);
    EXPECT_FALSE(presenter->working());
    std::mt19937 random(3);
    drawFrame(*presenter, frame, random); // does nothing more, and does not wait
    EXPECT_FALSE(presenter->working());
    presenter.reset();
    std::lock_guard lock(frame.mutex());
    EXPECT_EQ(frame.width(), 70000);
}

} // namespace

} // namespace quorvane
