#include "platform/window/HeadlessWindow.h"

#include "platform/threads/Threads.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <limits>

namespace platform::window {

namespace {

int32_t limitSide(int32_t side) {
    return std::clamp(side, int32_t(1), HeadlessWindow::maxSide);
}

// Milliseconds from now until t on a wrapping 32-bit clock; not above 0 when t has come.
int32_t until(uint32_t t, uint32_t now) {
    return static_cast<int32_t>(t - now);
}

} // namespace

HeadlessWindow::HeadlessWindow(int32_t width, int32_t height, WindowProc procedure,
                               PlacementPolicy placement, Clock clock)
    : procedure_(procedure), placementPolicy_(placement), clock_(clock),
      framebuffer_(limitSide(width), limitSide(height)), width_(limitSide(width)),
      height_(limitSide(height)) {
    assert(procedure_ != nullptr && "a window needs a procedure");
}

HeadlessWindow::~HeadlessWindow() = default;

intptr_t HeadlessWindow::create() {
    const intptr_t result = procedure_(*this, msgCreate, 0, 0);
    invalidate();
    return result;
}

void HeadlessWindow::destroy() {
    {
        std::lock_guard guard(mutex_);
        for (Timer& timer : timers_) {
            timer.active = false;
        }
    }
    procedure_(*this, msgDestroy, 0, 0);
}

intptr_t HeadlessWindow::sendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return procedure_(*this, message, wparam, lparam);
}

int HeadlessWindow::run() {
    Posted posted;
    for (;;) {
        if (take(posted, false, 0) == Taken::Quit) {
            return static_cast<int>(posted.wparam);
        }
        procedure_(*this, posted.message, posted.wparam, posted.lparam);
    }
}

bool HeadlessWindow::runFor(uint32_t ms) {
    const uint32_t deadline = now() + ms;
    Posted posted;
    for (;;) {
        switch (take(posted, true, deadline)) {
        case Taken::Quit:
            return true;
        case Taken::Nothing:
            return false;
        case Taken::Message:
            break;
        }
        procedure_(*this, posted.message, posted.wparam, posted.lparam);
        // A procedure that keeps posting to itself must not hold the loop past its time.
        if (clock_ == Clock::Ticks && until(deadline, now()) < 0) {
            return false;
        }
    }
}

void HeadlessWindow::postQuit(int code) {
    std::lock_guard guard(mutex_);
    quitPending_ = true;
    quitCode_ = code;
    wake_.notify_all();
}

int HeadlessWindow::quitCode() const {
    std::lock_guard guard(mutex_);
    return quitCode_;
}

HeadlessWindow::Taken HeadlessWindow::take(Posted& out, bool hasDeadline, uint32_t deadline) {
    std::unique_lock guard(mutex_);
    for (;;) {
        if (count_ > 0) {
            out = queue_[head_];
            head_ = (head_ + 1) % queueCapacity;
            --count_;
            return Taken::Message;
        }
        if (quitPending_) {
            quitPending_ = false;
            out = {msgQuit, static_cast<uintptr_t>(quitCode_), 0};
            return Taken::Quit;
        }
        if (paintPending_) {
            paintPending_ = false;
            out = {msgPaint, 0, 0};
            return Taken::Message;
        }
        const uint32_t now = nowLocked();
        const int32_t next = earliestTimerLocked();
        if (next >= 0 && until(timers_[next].due, now) <= 0) {
            Timer& timer = timers_[next];
            // One message per period; a loop that fell behind does not get a burst.
            timer.due += timer.periodMs;
            if (until(timer.due, now) <= 0) {
                timer.due = now + timer.periodMs;
            }
            out = {msgTimer, timer.id, 0};
            return Taken::Message;
        }
        if (hasDeadline && until(deadline, now) <= 0) {
            return Taken::Nothing;
        }
        if (clock_ == Clock::Manual) {
            if (hasDeadline) {
                // Jump to the next due timer within the time asked for, or to its end.
                if (next >= 0 && until(timers_[next].due, deadline) <= 0) {
                    manualNow_ = timers_[next].due;
                } else {
                    manualNow_ = deadline;
                }
                continue;
            }
            wake_.wait(guard); // only posts can wake a loop whose time does not move
            continue;
        }
        bool timed = hasDeadline;
        int32_t wait = hasDeadline ? until(deadline, now) : 0;
        if (next >= 0) {
            const int32_t toTimer = until(timers_[next].due, now);
            wait = timed ? std::min(wait, toTimer) : toTimer;
            timed = true;
        }
        if (timed) {
            wake_.wait_for(guard, std::chrono::milliseconds(wait));
        } else {
            wake_.wait(guard);
        }
    }
}

uint32_t HeadlessWindow::now() const {
    std::lock_guard guard(mutex_);
    return nowLocked();
}

uint32_t HeadlessWindow::nowLocked() const {
    return clock_ == Clock::Manual ? manualNow_ : threads::tickCount();
}

int32_t HeadlessWindow::earliestTimerLocked() const {
    const uint32_t now = nowLocked();
    int32_t best = -1;
    for (int32_t i = 0; i < maxTimers; ++i) {
        const Timer& timer = timers_[i];
        if (timer.active && (best < 0 || until(timer.due, now) < until(timers_[best].due, now))) {
            best = i;
        }
    }
    return best;
}

uint32_t HeadlessWindow::droppedMessages() const {
    std::lock_guard guard(mutex_);
    return dropped_;
}

gdi::PixelRect HeadlessWindow::clientRect() const {
    std::lock_guard guard(mutex_);
    return {0, 0, width_, height_};
}

gdi::DeviceContext* HeadlessWindow::getDC() {
    return gdi::acquireFramebufferDC(framebuffer_);
}

void HeadlessWindow::releaseDC(gdi::DeviceContext* dc) {
    if (dc != nullptr) {
        gdi::releaseFramebufferDC(dc);
    }
}

Window::Paint HeadlessWindow::beginPaint() {
    Paint paint;
    paint.dc = getDC();
    bool erase = false;
    {
        std::lock_guard guard(mutex_);
        paint.rect = invalid_.empty() ? gdi::PixelRect{0, 0, width_, height_} : invalid_;
        invalid_ = {};
        erase = erasePending_;
        erasePending_ = false;
        paintPending_ = false; // painting validates the window
    }
    if (erase) {
        procedure_(*this, msgEraseBackground, reinterpret_cast<uintptr_t>(paint.dc), 0);
    }
    return paint;
}

void HeadlessWindow::endPaint(const Paint& paint) {
    releaseDC(paint.dc);
}

void HeadlessWindow::invalidate() {
    invalidateRect(
        {0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()});
}

void HeadlessWindow::invalidateRect(const gdi::PixelRect& rect) {
    std::lock_guard guard(mutex_);
    const gdi::PixelRect clipped{std::max(rect.left, 0), std::max(rect.top, 0),
                                 std::min(rect.right, width_), std::min(rect.bottom, height_)};
    if (clipped.empty()) {
        return;
    }
    if (invalid_.empty()) {
        invalid_ = clipped;
    } else {
        invalid_ = {std::min(invalid_.left, clipped.left), std::min(invalid_.top, clipped.top),
                    std::max(invalid_.right, clipped.right),
                    std::max(invalid_.bottom, clipped.bottom)};
    }
    erasePending_ = true;
    if (!paintPending_) {
        paintPending_ = true;
        wake_.notify_all();
    }
}

void HeadlessWindow::postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == msgQuit) {
        postQuit(static_cast<int>(wparam));
        return;
    }
    std::lock_guard guard(mutex_);
    if (count_ == queueCapacity) {
        ++dropped_;
        return;
    }
    queue_[(head_ + count_) % queueCapacity] = {message, wparam, lparam};
    ++count_;
    wake_.notify_all();
}

bool HeadlessWindow::setTimer(uint32_t id, uint32_t periodMs) {
    std::lock_guard guard(mutex_);
    Timer* slot = nullptr;
    for (Timer& timer : timers_) {
        if (timer.active && timer.id == id) {
            slot = &timer; // setting a timer again restarts it with the new period
            break;
        }
        if (!timer.active && slot == nullptr) {
            slot = &timer;
        }
    }
    if (slot == nullptr) {
        return false;
    }
    slot->active = true;
    slot->id = id;
    slot->periodMs = std::max(periodMs, minimumTimerMs);
    slot->due = nowLocked() + slot->periodMs;
    wake_.notify_all();
    return true;
}

void HeadlessWindow::killTimer(uint32_t id) {
    std::lock_guard guard(mutex_);
    for (Timer& timer : timers_) {
        if (timer.active && timer.id == id) {
            timer.active = false;
        }
    }
}

bool HeadlessWindow::getPlacement(WindowPlacement& placement) {
    std::lock_guard guard(mutex_);
    placement = placement_;
    placement.length = sizeof(WindowPlacement);
    placement.normalLeft = left_;
    placement.normalTop = top_;
    placement.normalRight = left_ + width_;
    placement.normalBottom = top_ + height_;
    return true;
}

bool HeadlessWindow::setPlacement(const WindowPlacement& placement) {
    if (placementPolicy_ == PlacementPolicy::Refuse || placement.length != sizeof(placement)) {
        return false;
    }
    // The record may come from a damaged file: a size the window cannot take is refused.
    const int64_t width = int64_t(placement.normalRight) - placement.normalLeft;
    const int64_t height = int64_t(placement.normalBottom) - placement.normalTop;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
        int64_t(placement.normalLeft) + maxSide > std::numeric_limits<int32_t>::max() ||
        int64_t(placement.normalTop) + maxSide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    bool resized = false;
    {
        std::lock_guard guard(mutex_);
        resized = width != width_ || height != height_;
    }
    if (resized) {
        framebuffer_.resize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    {
        std::lock_guard guard(mutex_);
        placement_ = placement;
        left_ = placement.normalLeft;
        top_ = placement.normalTop;
        width_ = static_cast<int32_t>(width);
        height_ = static_cast<int32_t>(height);
    }
    if (resized) {
        invalidate();
    }
    return true;
}

void HeadlessWindow::showToolTip(int32_t x, int32_t y, std::string_view text) {
    toolTip_.shown = true;
    toolTip_.x = x;
    toolTip_.y = y;
    toolTip_.text = text;
    toolTip_.showings += 1;
}

void HeadlessWindow::hideToolTip() {
    toolTip_.shown = false;
    toolTip_.text.clear();
}

HeadlessWindow::ToolTip HeadlessWindow::toolTip() const {
    return toolTip_;
}

} // namespace platform::window
