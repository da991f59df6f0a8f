#include "platform/window/MessageWindow.h"

#include "platform/threads/Threads.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace quorvane {

namespace platform::window {

namespace {

constexpr uint32_t showMaximized = 3; // the placement record's show command

int32_t limitSide(int32_t side) {
    return std::clamp(side, int32_t(1), MessageWindow::maxSide);
}

// Milliseconds from now until t on a wrapping 32-bit clock; not above 0 when t has come.
int32_t until(uint32_t t, uint32_t now) {
    return static_cast<int32_t>(t - now);
}

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

Size sizeOf(const gdi::Framebuffer& framebuffer) {
    std::lock_guard lock(framebuffer.mutex());
    return {framebuffer.width(), framebuffer.height()};
}

} // namespace

MessageWindow::MessageWindow(WindowProc procedure, int32_t width, int32_t height,
                             PlacementPolicy placement, Clock clock)
    : procedure_(procedure), placementPolicy_(placement), clock_(clock),
      framebuffer_(limitSide(width), limitSide(height)) {
    assert(procedure_ != nullptr && "a window needs a procedure");
}

MessageWindow::~MessageWindow() {
    // Listeners forget their registrations with this window; a listener that has several
    // watches here is told once.
    std::array<SocketWatch, maxWatches> copy;
    const int32_t count = watches(copy);
    for (int32_t i = 0; i < count; ++i) {
        bool told = false;
        for (int32_t j = 0; j < i; ++j) {
            told = told || copy[j].listener == copy[i].listener;
        }
        if (!told) {
            copy[i].listener->windowGone(*this);
        }
    }
}

intptr_t MessageWindow::create() {
    return sendMessage(msgCreate, 0, 0);
}

void MessageWindow::destroy() {
    {
        const threads::ScopedLock guard(mutex_);
        if (destroyed_) {
            return;
        }
        for (Timer& timer : timers_) {
            timer.active = false;
        }
    }
    procedure_(*this, msgDestroy, 0, 0);
    const threads::ScopedLock guard(mutex_);
    destroyed_ = true;
}

bool MessageWindow::destroyed() const {
    const threads::ScopedLock guard(mutex_);
    return destroyed_;
}

intptr_t MessageWindow::sendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (destroyed()) {
        return 0;
    }
    if (message == msgPendingMessageBox) {
        showPendingMessageBoxes();
        return 0;
    }
    return procedure_(*this, message, wparam, lparam);
}

bool MessageWindow::showMessageBoxLater(const std::string& text, const std::string& caption,
                                        MessageIcon icon) {
    if (std::this_thread::get_id() == thread_) {
        return false;
    }
    {
        const threads::ScopedLock guard(mutex_);
        if (destroyed_) {
            return true; // the window has gone, and the box with it
        }
        pendingBoxes_.push_back({text, caption, icon});
    }
    postMessage(msgPendingMessageBox, 0, 0);
    return true;
}

void MessageWindow::showPendingMessageBoxes() {
    for (;;) {
        PendingBox box;
        {
            const threads::ScopedLock guard(mutex_);
            if (pendingBoxes_.empty()) {
                return;
            }
            box = std::move(pendingBoxes_.front());
            pendingBoxes_.erase(pendingBoxes_.begin());
        }
        // On the window's own thread now, so the box is shown here and owned by the window.
        (void)messageBox(this, box.text, box.caption, box.icon, MessageButtons::Ok);
    }
}

void MessageWindow::postQuit(int code) {
    {
        const threads::ScopedLock guard(mutex_);
        quitPending_ = true;
        quitCode_ = code;
    }
    wakeLoop();
}

int MessageWindow::quitCode() const {
    const threads::ScopedLock guard(mutex_);
    return quitCode_;
}

MessageWindow::Taken MessageWindow::takeWork(Work& out) {
    const threads::ScopedLock guard(mutex_);
    if (count_ > 0) {
        out = queue_[size_t(head_)];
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
    if (next >= 0 && until(timers_[size_t(next)].due, now) <= 0) {
        Timer& timer = timers_[size_t(next)];
        timer.due += timer.periodMs;
        if (until(timer.due, now) <= 0) {
            timer.due = now + timer.periodMs;
        }
        out = {msgTimer, timer.id, 0};
        return Taken::Message;
    }
    return Taken::Nothing;
}

MessageWindow::Turn MessageWindow::drainTurn(int& quitCode) {
    Work work;
    for (int32_t handled = 0; handled < drainBatch; ++handled) {
        switch (takeWork(work)) {
        case Taken::Quit:
            quitCode = static_cast<int>(work.wparam);
            return Turn::Quit;
        case Taken::Nothing:
            return Turn::Idle;
        case Taken::Message:
            sendMessage(work.message, work.wparam, work.lparam);
            if (work.message == msgPaint) {
                // One paint per turn: what it leaves for later waits for the next.
                return Turn::More;
            }
            break;
        }
    }
    return Turn::More;
}

bool MessageWindow::workWaiting() const {
    const threads::ScopedLock guard(mutex_);
    return count_ > 0 || quitPending_ || paintPending_;
}

int32_t MessageWindow::msUntilNextTimer() const {
    const threads::ScopedLock guard(mutex_);
    const int32_t next = earliestTimerLocked();
    if (next < 0) {
        return -1;
    }
    return std::max(until(timers_[size_t(next)].due, nowLocked()), int32_t(0));
}

void MessageWindow::advanceClock(uint32_t t) {
    const threads::ScopedLock guard(mutex_);
    manualNow_ = t;
}

uint32_t MessageWindow::now() const {
    const threads::ScopedLock guard(mutex_);
    return nowLocked();
}

uint32_t MessageWindow::nowLocked() const {
    return clock_ == Clock::Manual ? manualNow_ : threads::tickCount();
}

int32_t MessageWindow::earliestTimerLocked() const {
    const uint32_t now = nowLocked();
    int32_t best = -1;
    for (int32_t i = 0; i < maxTimers; ++i) {
        const Timer& timer = timers_[size_t(i)];
        if (timer.active &&
            (best < 0 || until(timer.due, now) < until(timers_[size_t(best)].due, now))) {
            best = i;
        }
    }
    return best;
}

uint32_t MessageWindow::droppedMessages() const {
    const threads::ScopedLock guard(mutex_);
    return dropped_;
}

gdi::PixelRect MessageWindow::clientRect() const {
    const Size size = sizeOf(framebuffer_);
    return {0, 0, size.width, size.height};
}

gdi::DeviceContext* MessageWindow::getDC() {
    beginDrawing();
    gdi::DeviceContext* dc = gdi::acquireFramebufferDC(framebuffer_);
    if (dc == nullptr) {
        endDrawing();
    }
    return dc;
}

void MessageWindow::releaseDC(gdi::DeviceContext* dc) {
    if (dc != nullptr) {
        gdi::releaseFramebufferDC(dc);
        endDrawing();
    }
}

Window::Paint MessageWindow::beginPaint() {
    Paint paint;
    paint.dc = getDC();
    const gdi::PixelRect whole = clientRect();
    bool erase = false;
    {
        const threads::ScopedLock guard(mutex_);
        paint.rect = invalid_.empty() ? whole : invalid_;
        invalid_ = {};
        erase = erasePending_;
        erasePending_ = false;
        paintPending_ = false; // painting validates the window
    }
    if (erase) {
        sendMessage(msgEraseBackground, reinterpret_cast<uintptr_t>(paint.dc), 0);
    }
    return paint;
}

void MessageWindow::endPaint(const Paint& paint) {
    releaseDC(paint.dc);
}

void MessageWindow::invalidate() {
    invalidateRect(
        {0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()});
}

void MessageWindow::invalidateRect(const gdi::PixelRect& rect) {
    const Size size = sizeOf(framebuffer_);
    const gdi::PixelRect clipped{std::max(rect.left, 0), std::max(rect.top, 0),
                                 std::min(rect.right, size.width),
                                 std::min(rect.bottom, size.height)};
    if (clipped.empty()) {
        return;
    }
    bool wake = false;
    {
        const threads::ScopedLock guard(mutex_);
        if (invalid_.empty()) {
            invalid_ = clipped;
        } else {
            invalid_ = {std::min(invalid_.left, clipped.left), std::min(invalid_.top, clipped.top),
                        std::max(invalid_.right, clipped.right),
                        std::max(invalid_.bottom, clipped.bottom)};
        }
        erasePending_ = true;
        wake = !paintPending_;
        paintPending_ = true;
    }
    if (wake) {
        wakeLoop();
    }
}

void MessageWindow::postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == msgQuit) {
        postQuit(static_cast<int>(wparam));
        return;
    }
    {
        const threads::ScopedLock guard(mutex_);
        if (count_ == queueCapacity) {
            ++dropped_; // a full queue drops the message, as the Windows one does
            return;
        }
        queue_[size_t((head_ + count_) % queueCapacity)] = {message, wparam, lparam};
        ++count_;
    }
    wakeLoop();
}

bool MessageWindow::setTimer(uint32_t id, uint32_t periodMs) {
    {
        const threads::ScopedLock guard(mutex_);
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
        if (slot == nullptr || destroyed_) {
            return false;
        }
        slot->active = true;
        slot->id = id;
        slot->periodMs = std::max(periodMs, minimumTimerMs);
        slot->due = nowLocked() + slot->periodMs;
    }
    wakeLoop();
    return true;
}

void MessageWindow::killTimer(uint32_t id) {
    const threads::ScopedLock guard(mutex_);
    for (Timer& timer : timers_) {
        if (timer.active && timer.id == id) {
            timer.active = false;
        }
    }
}

void MessageWindow::keepGivenSize() {
    const threads::ScopedLock guard(mutex_);
    sizeGiven_ = true;
}

void MessageWindow::setDesktop(const gdi::PixelRect& area) {
    const threads::ScopedLock guard(mutex_);
    desktop_ = area;
}

void MessageWindow::noteGeometry(int32_t left, int32_t top, bool maximized) {
    const threads::ScopedLock guard(mutex_);
    left_ = left;
    top_ = top;
    placement_.showCommand = maximized ? showMaximized : 1;
}

void MessageWindow::followSize(int32_t width, int32_t height) {
    width = limitSide(width);
    height = limitSide(height);
    const Size now = sizeOf(framebuffer_);
    if (now.width != width || now.height != height) {
        framebuffer_.resize(width, height); // black again: the procedure repaints into it
        invalidate();
    }
}

bool MessageWindow::getPlacement(WindowPlacement& placement) {
    const Size size = sizeOf(framebuffer_);
    const threads::ScopedLock guard(mutex_);
    if (placementPolicy_ == PlacementPolicy::KeepOffered) {
        placement = offered_; // none at all when none was offered
        placement.length = sizeof(WindowPlacement);
        return true;
    }
    placement = placement_;
    placement.length = sizeof(WindowPlacement);
    placement.normalLeft = left_;
    placement.normalTop = top_;
    placement.normalRight = left_ + size.width;
    placement.normalBottom = top_ + size.height;
    return true;
}

// The record may come from a damaged file or another screen: a size the window cannot take, or
// a place off every screen, is refused and the window stays as it is.
bool MessageWindow::placementFitsLocked(const WindowPlacement& placement) const {
    const int64_t width = int64_t(placement.normalRight) - placement.normalLeft;
    const int64_t height = int64_t(placement.normalBottom) - placement.normalTop;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide ||
        int64_t(placement.normalLeft) + maxSide > std::numeric_limits<int32_t>::max() ||
        int64_t(placement.normalTop) + maxSide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    return desktop_.empty() ||
           (placement.normalLeft >= desktop_.left && placement.normalTop >= desktop_.top &&
            int64_t(placement.normalLeft) + width <= desktop_.right &&
            int64_t(placement.normalTop) + height <= desktop_.bottom);
}

bool MessageWindow::setPlacement(const WindowPlacement& placement) {
    if (placement.length != sizeof(placement)) {
        return false;
    }
    {
        const threads::ScopedLock guard(mutex_);
        if (placementPolicy_ == PlacementPolicy::KeepOffered) {
            offered_ = placement;
            return false;
        }
        if (placementPolicy_ == PlacementPolicy::Refuse || sizeGiven_ ||
            !placementFitsLocked(placement)) {
            return false;
        }
        placement_ = placement;
        left_ = placement.normalLeft;
        top_ = placement.normalTop;
    }
    // The caller reads the client rectangle at once (the simulation thread, loading the file):
    // the framebuffer takes the new size now, and the backend's surface follows.
    const gdi::PixelRect device{placement.normalLeft, placement.normalTop, placement.normalRight,
                                placement.normalBottom};
    followSize(device.right - device.left, device.bottom - device.top);
    placeSurface(device);
    return true;
}

bool MessageWindow::watchSocket(intptr_t descriptor, uint32_t interest, SocketListener* listener,
                                uint64_t token) {
    {
        const threads::ScopedLock guard(mutex_);
        int32_t found = -1;
        for (int32_t i = 0; i < watchCount_; ++i) {
            if (watches_[size_t(i)].descriptor == descriptor) {
                found = i;
            }
        }
        if (interest == 0 || listener == nullptr) {
            if (found < 0) {
                return true;
            }
            watches_[size_t(found)] = watches_[size_t(watchCount_ - 1)];
            --watchCount_;
        } else {
            if (found < 0) {
                if (watchCount_ == maxWatches) {
                    return false;
                }
                found = watchCount_++;
            }
            watches_[size_t(found)] = {descriptor, interest, listener, token};
        }
        ++watchVersion_;
    }
    wakeLoop();
    return true;
}

int32_t MessageWindow::watches(std::array<SocketWatch, maxWatches>& out) const {
    const threads::ScopedLock guard(mutex_);
    std::copy_n(watches_.begin(), watchCount_, out.begin());
    return watchCount_;
}

uint64_t MessageWindow::watchVersion() const {
    const threads::ScopedLock guard(mutex_);
    return watchVersion_;
}

void MessageWindow::socketReady(const SocketWatch& watch, uint32_t readiness) {
    if (!destroyed()) {
        watch.listener->socketReady(*this, watch.descriptor, watch.token, readiness);
    }
}

} // namespace platform::window

} // namespace quorvane
