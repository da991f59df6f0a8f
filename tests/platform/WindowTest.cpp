#include "platform/window/HeadlessWindow.h"
#include "platform/window/MessageBox.h"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

using platform::gdi::PixelRect;
using namespace platform::window;

struct Event {
    uint32_t message;
    uintptr_t wparam;
    uint32_t at; // the window's clock when dispatched
};

// Records every message; paints with beginPaint/endPaint as a window procedure must.
struct Recorder {
    std::vector<Event> events;
    std::vector<PixelRect> paintRects;
    platform::gdi::DeviceContext* paintDC = nullptr;
    uintptr_t eraseContext = 0;
    std::function<void(HeadlessWindow&, const Event&)> then;

    [[nodiscard]] std::vector<uint32_t> messages() const {
        std::vector<uint32_t> out;
        for (const Event& e : events) {
            out.push_back(e.message);
        }
        return out;
    }
    [[nodiscard]] std::vector<uintptr_t> timerIds() const {
        std::vector<uintptr_t> out;
        for (const Event& e : events) {
            if (e.message == msgTimer) {
                out.push_back(e.wparam);
            }
        }
        return out;
    }
};

intptr_t recordingProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t) {
    auto& headless = static_cast<HeadlessWindow&>(window);
    auto& recorder = *static_cast<Recorder*>(headless.userData());
    recorder.events.push_back({message, wparam, headless.now()});
    if (message == msgEraseBackground) {
        recorder.eraseContext = wparam;
    }
    if (message == msgPaint) {
        Window::Paint paint = headless.beginPaint();
        recorder.paintRects.push_back(paint.rect);
        recorder.paintDC = paint.dc;
        headless.endPaint(paint);
    }
    if (recorder.then) {
        recorder.then(headless, recorder.events.back());
    }
    return 0;
}

struct HeadlessWindowTest : ::testing::Test {
    Recorder recorder;
    std::unique_ptr<HeadlessWindow> window;

    void make(Clock clock, PlacementPolicy placement = PlacementPolicy::Accept) {
        window = std::make_unique<HeadlessWindow>(320, 240, recordingProc, placement, clock);
        window->setUserData(&recorder);
    }
};

bool same(const PixelRect& a, const PixelRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(HeadlessWindowTest, PostedMessagesArriveInOrderFromEveryThreadAndQuitEndsTheLoop) {
    make(Clock::Ticks);
    window->postMessage(msgCommand, 1, 0);
    window->postMessage(msgCommand, 2, 0);
    constexpr uintptr_t fromOther = 200;
    std::thread other([&] {
        // Give the loop time to go idle, so the posts must wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (uintptr_t i = 0; i < fromOther; ++i) {
            window->postMessage(msgSocketBase + 2, i, 0);
        }
        window->postQuit(7);
    });
    EXPECT_EQ(window->run(), 7);
    other.join();
    EXPECT_EQ(window->quitCode(), 7);

    ASSERT_EQ(recorder.events.size(), 2 + fromOther);
    EXPECT_EQ(recorder.events[0].wparam, 1u);
    EXPECT_EQ(recorder.events[1].wparam, 2u);
    for (uintptr_t i = 0; i < fromOther; ++i) {
        EXPECT_EQ(recorder.events[2 + i].message, uint32_t(msgSocketBase + 2));
        EXPECT_EQ(recorder.events[2 + i].wparam, i);
    }
}

// Boxes as shown, with the thread that showed them.
struct ThreadNotingBoxes final : MessageBoxBackend {
    struct Shown {
        Window* owner;
        std::string text;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Shown> shown;

    MessageAnswer show(Window* owner, const std::string& text, const std::string&, MessageIcon,
                       MessageButtons) override {
        std::lock_guard guard(mutex);
        shown.push_back({owner, text, std::this_thread::get_id()});
        return MessageAnswer::Ok;
    }
    size_t count() {
        std::lock_guard guard(mutex);
        return shown.size();
    }
};

// The simulation thread tells the user of a socket library it cannot load: the box is the
// window's to show, on the window's thread, and the simulation goes on without waiting for it.
TEST_F(HeadlessWindowTest, ABoxAskedForOnAnotherThreadIsShownByTheWindowOnItsOwnThread) {
    make(Clock::Manual);
    auto owned = std::make_unique<ThreadNotingBoxes>();
    ThreadNotingBoxes& boxes = *owned;
    installMessageBoxBackend(std::move(owned));
    window->postMessage(msgCommand, 1, 0);
    std::thread other([&] {
        EXPECT_EQ(messageBox(window.get(), "from the simulation", "Quorvane 3.14",
                             MessageIcon::Warning, MessageButtons::Ok),
                  MessageAnswer::Ok);
    });
    other.join();
    EXPECT_EQ(boxes.count(), 0u) << "shown on the asking thread, or waited for";

    EXPECT_FALSE(window->runFor(0));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "from the simulation");
    EXPECT_EQ(boxes.shown[0].owner, window.get());
    EXPECT_EQ(boxes.shown[0].thread, std::this_thread::get_id());
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{msgCommand})); // not the procedure's

    // On the window's own thread a box is shown at once; a gone window shows none.
    messageBox(window.get(), "here", "Quorvane 3.14", MessageIcon::None, MessageButtons::Ok);
    EXPECT_EQ(boxes.count(), 2u);
    window->destroy();
    std::thread late([&] {
        messageBox(window.get(), "too late", "Quorvane 3.14", MessageIcon::None,
                   MessageButtons::Ok);
    });
    late.join();
    EXPECT_FALSE(window->runFor(0));
    EXPECT_EQ(boxes.count(), 2u);
    installMessageBoxBackend(nullptr);
}

TEST_F(HeadlessWindowTest, QuitComesAfterWhatWasPostedBeforeItAndBeforePaintAndTimers) {
    make(Clock::Manual);
    window->setTimer(1, 10);
    window->invalidate();
    window->postMessage(msgKeyDown, 63, 63);
    window->postMessage(msgQuit, 3, 0);
    window->postMessage(msgKeyUp, 63, 63);
    EXPECT_TRUE(window->runFor(100));
    EXPECT_EQ(window->quitCode(), 3);
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{msgKeyDown, msgKeyUp}));
    // What was left waits for the next run: the paint before the due timers.
    EXPECT_FALSE(window->runFor(10));
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{msgKeyDown, msgKeyUp, msgPaint,
                                                          msgEraseBackground, msgTimer}));
}

TEST_F(HeadlessWindowTest, TimersFireAtTheirPeriodsInTimeOrderUntilKilled) {
    make(Clock::Manual);
    ASSERT_TRUE(window->setTimer(1, 10));
    ASSERT_TRUE(window->setTimer(2, 25));
    EXPECT_FALSE(window->runFor(60));
    EXPECT_EQ(recorder.timerIds(), (std::vector<uintptr_t>{1, 1, 2, 1, 1, 1, 2, 1}));
    std::vector<uint32_t> at;
    for (const Event& e : recorder.events) {
        at.push_back(e.at);
    }
    EXPECT_EQ(at, (std::vector<uint32_t>{10, 20, 25, 30, 40, 50, 50, 60}));

    window->killTimer(1);
    recorder.events.clear();
    EXPECT_FALSE(window->runFor(40));
    EXPECT_EQ(recorder.timerIds(), (std::vector<uintptr_t>{2, 2})); // at 75 and 100
    EXPECT_EQ(window->now(), 100u);

    // Setting an existing id restarts it with the new period; a zero period is raised.
    recorder.events.clear();
    ASSERT_TRUE(window->setTimer(2, 0));
    EXPECT_FALSE(window->runFor(HeadlessWindow::minimumTimerMs * 3));
    EXPECT_EQ(recorder.timerIds().size(), 3u);

    // A long run of a slow timer costs no real time.
    recorder.events.clear();
    window->killTimer(2);
    ASSERT_TRUE(window->setTimer(275, 10000));
    EXPECT_FALSE(window->runFor(122 * 10000));
    EXPECT_EQ(recorder.timerIds().size(), 122u);
}

TEST_F(HeadlessWindowTest, TheTimerTableIsFixed) {
    make(Clock::Manual);
    for (uint32_t id = 0; id < uint32_t(HeadlessWindow::maxTimers); ++id) {
        ASSERT_TRUE(window->setTimer(id, 100));
    }
    EXPECT_FALSE(window->setTimer(999, 100));
    window->killTimer(3);
    EXPECT_TRUE(window->setTimer(999, 100));
}

TEST_F(HeadlessWindowTest, RealTimersWakeTheLoop) {
    make(Clock::Ticks);
    recorder.then = [](HeadlessWindow& w, const Event& e) {
        if (e.message == msgTimer && e.wparam == 9) {
            w.postQuit(42);
        }
    };
    ASSERT_TRUE(window->setTimer(8, 10));
    ASSERT_TRUE(window->setTimer(9, 40));
    ASSERT_TRUE(window->runFor(5000)); // guard only; the quit comes after about 40 ms
    EXPECT_EQ(window->quitCode(), 42);
    EXPECT_GE(recorder.timerIds().size(), 2u);
    EXPECT_EQ(recorder.timerIds().back(), 9u);
}

TEST_F(HeadlessWindowTest, InvalidationsCoalesceIntoOnePaintOfTheirUnion) {
    make(Clock::Manual);
    EXPECT_EQ(window->create(), 0);
    EXPECT_FALSE(window->runFor(0));
    EXPECT_EQ(recorder.messages(),
              (std::vector<uint32_t>{msgCreate, msgPaint, msgEraseBackground}));
    ASSERT_EQ(recorder.paintRects.size(), 1u);
    EXPECT_TRUE(same(recorder.paintRects[0], {0, 0, 320, 240}));
    EXPECT_NE(recorder.paintDC, nullptr);
    EXPECT_EQ(recorder.eraseContext, reinterpret_cast<uintptr_t>(recorder.paintDC));

    recorder.events.clear();
    window->invalidate();
    window->invalidate();
    window->invalidate();
    EXPECT_FALSE(window->runFor(0));
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{msgPaint, msgEraseBackground}));

    recorder.paintRects.clear();
    window->invalidateRect({10, 10, 20, 20});
    window->invalidateRect({30, 5, 40, 15});
    window->invalidateRect({300, 230, 400, 400}); // clipped to the client area
    window->invalidateRect({50, 50, 50, 60});     // empty: nothing
    EXPECT_FALSE(window->runFor(0));
    ASSERT_EQ(recorder.paintRects.size(), 1u);
    EXPECT_TRUE(same(recorder.paintRects[0], {10, 5, 320, 240}));

    // Without an invalid area the paint covers the client area and erases nothing.
    recorder.events.clear();
    Window::Paint paint = window->beginPaint();
    EXPECT_TRUE(same(paint.rect, window->clientRect()));
    window->endPaint(paint);
    EXPECT_TRUE(recorder.events.empty());

    window->destroy();
    EXPECT_EQ(recorder.messages(), (std::vector<uint32_t>{msgDestroy}));
}

TEST_F(HeadlessWindowTest, AFullQueueDropsNewMessagesAndKeepsTheOldOnes) {
    make(Clock::Manual);
    constexpr int32_t extra = 5;
    for (int32_t i = 0; i < HeadlessWindow::queueCapacity + extra; ++i) {
        window->postMessage(msgCommand, uintptr_t(i), 0);
    }
    window->postQuit(1); // a quit is never lost
    EXPECT_EQ(window->droppedMessages(), uint32_t(extra));
    EXPECT_TRUE(window->runFor(0));
    ASSERT_EQ(recorder.events.size(), size_t(HeadlessWindow::queueCapacity));
    EXPECT_EQ(recorder.events.back().wparam, uintptr_t(HeadlessWindow::queueCapacity - 1));
}

TEST_F(HeadlessWindowTest, PlacementFollowsTheGeometryAndABadRecordIsRefused) {
    make(Clock::Manual);
    WindowPlacement placement;
    ASSERT_TRUE(window->getPlacement(placement));
    EXPECT_EQ(placement.length, 44u);
    EXPECT_EQ(placement.normalLeft, 0);
    EXPECT_EQ(placement.normalRight, 320);
    EXPECT_EQ(placement.normalBottom, 240);

    WindowPlacement moved;
    moved.showCommand = 3;
    moved.normalLeft = 10;
    moved.normalTop = 20;
    moved.normalRight = 410;
    moved.normalBottom = 320;
    ASSERT_TRUE(window->setPlacement(moved));
    EXPECT_TRUE(same(window->clientRect(), {0, 0, 400, 300}));
    {
        std::lock_guard guard(window->framebuffer().mutex());
        EXPECT_EQ(window->framebuffer().width(), 400);
        EXPECT_EQ(window->framebuffer().height(), 300);
    }
    ASSERT_TRUE(window->getPlacement(placement));
    EXPECT_EQ(placement.showCommand, 3u);
    EXPECT_EQ(placement.normalLeft, 10);
    EXPECT_EQ(placement.normalBottom, 320);

    struct Bad {
        const char* what;
        uint32_t length;
        int32_t left, top, right, bottom;
    };
    const Bad bad[] = {
        {"short record", 40, 0, 0, 100, 100},
        {"empty", 44, 50, 50, 50, 90},
        {"inside out", 44, 100, 100, 0, 0},
        {"too large", 44, 0, 0, HeadlessWindow::maxSide + 1, 100},
        {"overflowing", 44, INT32_MIN, 0, INT32_MAX, 100},
        {"off the coordinates", 44, INT32_MAX - 10, 0, INT32_MAX, 100},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        WindowPlacement record;
        record.length = b.length;
        record.normalLeft = b.left;
        record.normalTop = b.top;
        record.normalRight = b.right;
        record.normalBottom = b.bottom;
        EXPECT_FALSE(window->setPlacement(record));
        EXPECT_TRUE(same(window->clientRect(), {0, 0, 400, 300}));
    }

    make(Clock::Manual, PlacementPolicy::Refuse);
    EXPECT_FALSE(window->setPlacement(moved));
    EXPECT_TRUE(same(window->clientRect(), {0, 0, 320, 240}));
    EXPECT_TRUE(window->getPlacement(placement));
}

// A message window as a toolkit's backend holds it: the loop is the toolkit's, which takes the
// window's work one turn at a time.
class TurnWindow final : public MessageWindow {
public:
    explicit TurnWindow(std::vector<uint32_t>& seen)
        : MessageWindow(turnProc, 320, 240, PlacementPolicy::Accept, Clock::Manual) {
        setUserData(&seen);
    }
    using MessageWindow::drainBatch;
    using MessageWindow::Turn;
    Turn turn(int& quitCode) { return drainTurn(quitCode); }
    void moveClock(uint32_t t) { advanceClock(t); }

private:
    static intptr_t turnProc(Window& window, uint32_t message, uintptr_t, intptr_t) {
        auto& self = static_cast<TurnWindow&>(window);
        static_cast<std::vector<uint32_t>*>(self.userData())->push_back(message);
        if (message == msgPaint) {
            self.endPaint(self.beginPaint());
        }
        return 0;
    }
    void wakeLoop() override {}
};

TEST(MessageWindowTurns, ATurnTakesABatchAndOnePaintAndTheQuitEndsTheLoop) {
    using Turn = TurnWindow::Turn;
    std::vector<uint32_t> seen;
    TurnWindow window(seen);
    constexpr int32_t posted = TurnWindow::drainBatch + 6;
    for (int32_t i = 0; i < posted; ++i) {
        window.postMessage(msgCommand, uintptr_t(i), 0);
    }
    window.invalidate();
    ASSERT_TRUE(window.setTimer(1, 10));
    window.moveClock(10);
    int code = -1;

    EXPECT_EQ(window.turn(code), Turn::More);
    EXPECT_EQ(seen, std::vector<uint32_t>(size_t(TurnWindow::drainBatch), msgCommand));
    // The rest of the posts, then the paint, which ends the turn before the due timer.
    seen.clear();
    EXPECT_EQ(window.turn(code), Turn::More);
    std::vector<uint32_t> expected(6, msgCommand);
    expected.insert(expected.end(), {msgPaint, msgEraseBackground});
    EXPECT_EQ(seen, expected);
    seen.clear();
    EXPECT_EQ(window.turn(code), Turn::Idle);
    EXPECT_EQ(seen, (std::vector<uint32_t>{msgTimer}));
    seen.clear();
    EXPECT_EQ(window.turn(code), Turn::Idle);
    EXPECT_TRUE(seen.empty());

    // The quit comes after what was posted before it and before the paint.
    window.postMessage(msgKeyDown, 63, 63);
    window.postQuit(5);
    window.invalidate();
    EXPECT_EQ(window.turn(code), Turn::Quit);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(seen, (std::vector<uint32_t>{msgKeyDown}));
}

} // namespace

} // namespace quorvane
