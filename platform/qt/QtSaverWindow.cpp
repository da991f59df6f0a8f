#include "platform/qt/QtSaverWindow.h"

#include "platform/qt/QtPresenter.h"
#include "platform/window/FramePresenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cassert>
#include <cmath>

namespace platform::qt {

using namespace platform::window;

namespace {

constexpr int32_t drainBatch = 64;       // posted messages handled before Qt gets a turn
constexpr uint32_t minimumTimerMs = 10;  // a shorter period is raised to this
constexpr intptr_t keyRepeatCount = 1;   // lparam of a key: one press
constexpr intptr_t keyWasDown = 1 << 30; // lparam: the key was down before (auto-repeat)
constexpr intptr_t keyReleasing = intptr_t(1) << 31;
constexpr intptr_t hitClient = 1;     // set cursor: the pointer is over the client area
constexpr uint32_t showMaximized = 3; // the placement record's show command

// The original platform's virtual-key code of a Qt key.
uintptr_t virtualKey(const QKeyEvent& event) {
    const int key = event.key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<uintptr_t>(key); // the same as their upper-case characters
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return 0x70 + static_cast<uintptr_t>(key - Qt::Key_F1);
    }
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Meta:
        return 0x5B;
    default:
        return 0xFF; // a key the original platform had no code for: still a key press
    }
}

} // namespace

class QtSaverWidget final : public QWidget {
public:
    explicit QtSaverWidget(QtSaverWindow& owner) : owner_(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const double ratio = devicePixelRatioF();
        const QImage& image = *owner_.image_;
        const QRectF shown(0, 0, image.width() / ratio, image.height() / ratio);
        for (const QRect& r : event->region()) {
            if (!shown.contains(QRectF(r))) {
                painter.fillRect(r, Qt::black); // beyond the framebuffer until it follows
            }
            const QRectF source(r.x() * ratio, r.y() * ratio, r.width() * ratio,
                                r.height() * ratio);
            painter.drawImage(QRectF(r), image, source);
        }
    }
    void resizeEvent(QResizeEvent*) override { owner_.followWidget(); }
    void moveEvent(QMoveEvent*) override { owner_.noteGeometry(); }
    void showEvent(QShowEvent*) override {
        owner_.followWidget();
        if (!shown_) {
            shown_ = true;
            owner_.invalidate(); // the first paint erases the background, which starts the World
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        owner_.dispatch(msgKeyDown, virtualKey(*event),
                        keyRepeatCount | (event->isAutoRepeat() ? keyWasDown : 0));
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat()) {
            owner_.dispatch(msgKeyUp, virtualKey(*event),
                            keyRepeatCount | keyWasDown | keyReleasing);
        }
    }
    // Tab is a key like any other here, not a move to another control.
    bool focusNextPrevChild(bool) override { return false; }
    void mouseMoveEvent(QMouseEvent* event) override {
        owner_.dispatch(msgSetCursor, 0, hitClient | (intptr_t(msgMouseMove) << 16));
        owner_.dispatch(msgMouseMove, 0, point(*event));
    }
    void mousePressEvent(QMouseEvent* event) override {
        switch (event->button()) {
        case Qt::LeftButton:
            owner_.dispatch(msgLeftButtonDown, 0, point(*event));
            break;
        case Qt::RightButton:
            owner_.dispatch(msgRightButtonDown, 0, point(*event));
            break;
        case Qt::MiddleButton:
            owner_.dispatch(msgMiddleButtonDown, 0, point(*event));
            break;
        default:
            break;
        }
    }
    void enterEvent(QEnterEvent*) override {
        owner_.dispatch(msgSetCursor, 0, hitClient | (intptr_t(msgMouseMove) << 16));
    }
    void closeEvent(QCloseEvent* event) override {
        // The window goes only when its procedure lets it (msgClose's default destroys it).
        event->ignore();
        owner_.dispatch(msgClose, 0, 0);
    }

private:
    intptr_t point(const QMouseEvent& event) const {
        const double ratio = devicePixelRatioF();
        const QPointF p = event.position();
        return pointParam(static_cast<int32_t>(std::lround(p.x() * ratio)),
                          static_cast<int32_t>(std::lround(p.y() * ratio)));
    }

    QtSaverWindow& owner_;
    bool shown_ = false;
};

QtSaverWindow::QtSaverWindow(WindowProc procedure, Kind kind, int32_t width, int32_t height)
    : procedure_(procedure), kind_(kind),
      framebuffer_(std::clamp(width, 1, maxSide), std::clamp(height, 1, maxSide)) {
    assert(qApp != nullptr && "a Qt window needs the application made first");
    widget_ = std::make_unique<QtSaverWidget>(*this);
    const FrameSize size = frameSize(framebuffer_);
    image_ = std::make_unique<QImage>(size.width, size.height, QImage::Format_RGB32);
    image_->fill(Qt::black);
    presentTimer_ = std::make_unique<QTimer>();
    QObject::connect(presentTimer_.get(), &QTimer::timeout, widget_.get(), [this] { present(); });
    presentTimer_->start(presentPeriodMs);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        const double ratio = screen->devicePixelRatio();
        desktopLeft_ = int32_t(std::lround(desktop.x() * ratio));
        desktopTop_ = int32_t(std::lround(desktop.y() * ratio));
        desktopRight_ = desktopLeft_ + int32_t(std::lround(desktop.width() * ratio));
        desktopBottom_ = desktopTop_ + int32_t(std::lround(desktop.height() * ratio));
    }

    // Another application taking the activation ends a full-screen saver; only a loss after the
    // application has been active counts, so a window that never got the focus keeps running.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, widget_.get(),
                     [this, active = false](Qt::ApplicationState state) mutable {
                         if (state == Qt::ApplicationActive) {
                             active = true;
                             dispatch(msgActivateApp, 1, 0);
                         } else if (active) {
                             active = false;
                             dispatch(msgActivateApp, 0, 0);
                         }
                     });
}

QtSaverWindow::~QtSaverWindow() {
    timers_.clear();
    presentTimer_.reset();
}

QWidget* QtSaverWindow::widget() const {
    return widget_.get();
}

// The tip stays while the pointer rests; Qt itself takes it away on a click or a key.
void QtSaverWindow::showToolTip(int32_t x, int32_t y, std::string_view text) {
    QWidget* w = widget_.get();
    if (detached_ || w == nullptr) {
        return;
    }
    constexpr int restingMs = 10 * 60 * 1000;
    const double ratio = w->devicePixelRatioF();
    const QPoint at(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
    QToolTip::showText(w->mapToGlobal(at),
                       QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), w,
                       QRect(), restingMs);
}

void QtSaverWindow::hideToolTip() {
    if (!detached_) {
        QToolTip::hideText();
    }
}

const QImage& QtSaverWindow::image() const {
    return *image_;
}

intptr_t QtSaverWindow::create() {
    noteGeometry();
    return dispatch(msgCreate, 0, 0);
}

void QtSaverWindow::destroyWindow() {
    if (destroyed_) {
        return;
    }
    procedure_(*this, msgDestroy, 0, 0);
    destroyed_ = true;
    if (detached_) {
        return;
    }
    presentTimer_->stop();
    for (auto& [id, timer] : timers_) {
        timer->stop();
    }
    widget_->hide();
}

intptr_t QtSaverWindow::dispatch(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (destroyed_) {
        return 0;
    }
    return procedure_(*this, message, wparam, lparam);
}

double QtSaverWindow::pixelRatio() const {
    return widget_->devicePixelRatioF();
}

void QtSaverWindow::present() {
    if (destroyed_) {
        return;
    }
    presentFrame(framebuffer_, *image_, presentWhole_, *widget_, presentListener_);
    presentWhole_ = false;
}

void QtSaverWindow::followWidget() {
    const double ratio = pixelRatio();
    followSize(int32_t(std::lround(widget_->width() * ratio)),
               int32_t(std::lround(widget_->height() * ratio)));
    noteGeometry();
}

void QtSaverWindow::followSize(int32_t width, int32_t height) {
    width = std::clamp(width, 1, maxSide);
    height = std::clamp(height, 1, maxSide);
    const FrameSize now = frameSize(framebuffer_);
    if (now.width != width || now.height != height) {
        framebuffer_.resize(width, height); // black again: the World repaints into it
        invalidate();
    }
}

void QtSaverWindow::setPresentListener(std::function<void(const gdi::PixelRect&)> listener) {
    presentListener_ = std::move(listener);
    presentWhole_ = true;
}

void QtSaverWindow::noteGeometry() {
    const double ratio = pixelRatio();
    const QRect g = widget_->geometry();
    std::lock_guard guard(mutex_);
    normalLeft_ = int32_t(std::lround(g.x() * ratio));
    normalTop_ = int32_t(std::lround(g.y() * ratio));
    normalWidth_ = int32_t(std::lround(g.width() * ratio));
    normalHeight_ = int32_t(std::lround(g.height() * ratio));
    placement_.showCommand = widget_->isMaximized() ? showMaximized : 1;
}

gdi::PixelRect QtSaverWindow::clientRect() const {
    std::lock_guard lock(framebuffer_.mutex());
    return {0, 0, framebuffer_.width(), framebuffer_.height()};
}

gdi::DeviceContext* QtSaverWindow::getDC() {
    return gdi::acquireFramebufferDC(framebuffer_);
}

void QtSaverWindow::releaseDC(gdi::DeviceContext* dc) {
    if (dc != nullptr) {
        gdi::releaseFramebufferDC(dc);
    }
}

Window::Paint QtSaverWindow::beginPaint() {
    Paint paint;
    paint.dc = getDC();
    paint.rect = clientRect();
    bool erase = false;
    {
        std::lock_guard guard(mutex_);
        erase = erasePending_;
        erasePending_ = false;
        paintPending_ = false;
    }
    if (erase) {
        dispatch(msgEraseBackground, reinterpret_cast<uintptr_t>(paint.dc), 0);
    }
    return paint;
}

void QtSaverWindow::endPaint(const Paint& paint) {
    releaseDC(paint.dc);
}

void QtSaverWindow::invalidate() {
    {
        std::lock_guard guard(mutex_);
        paintPending_ = true;
        erasePending_ = true;
    }
    scheduleDrain();
}

void QtSaverWindow::postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard guard(mutex_);
        if (message == msgQuit) {
            quitPending_ = true;
            quitCode_ = static_cast<int>(wparam);
        } else if (count_ < queueCapacity) {
            queue_[size_t((head_ + count_) % queueCapacity)] = {message, wparam, lparam};
            ++count_;
        } else {
            return; // a full queue drops the message, as the original platform's does
        }
    }
    scheduleDrain();
}

void QtSaverWindow::scheduleDrain() {
    {
        std::lock_guard guard(mutex_);
        if (drainScheduled_ || detached_) {
            return;
        }
        drainScheduled_ = true;
    }
    QMetaObject::invokeMethod(
        widget_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

void QtSaverWindow::drain() {
    {
        std::lock_guard guard(mutex_);
        drainScheduled_ = false;
    }
    for (int32_t handled = 0;; ++handled) {
        if (handled == drainBatch) {
            scheduleDrain(); // let Qt present and take input before the rest
            return;
        }
        enum class Next { Nothing, Message, Quit, Paint };
        Next next = Next::Nothing;
        Posted posted;
        int code = 0;
        {
            std::lock_guard guard(mutex_);
            if (count_ > 0) {
                posted = queue_[size_t(head_)];
                head_ = (head_ + 1) % queueCapacity;
                --count_;
                next = Next::Message;
            } else if (quitPending_) {
                quitPending_ = false;
                code = quitCode_;
                next = Next::Quit;
            } else if (paintPending_) {
                paintPending_ = false;
                next = Next::Paint;
            }
        }
        switch (next) {
        case Next::Message:
            dispatch(posted.message, posted.wparam, posted.lparam);
            break;
        case Next::Quit:
            QCoreApplication::exit(code);
            return;
        case Next::Paint:
            dispatch(msgPaint, 0, 0);
            return; // one paint per turn; a paint that invalidates again waits for the next
        case Next::Nothing:
            return;
        }
    }
}

bool QtSaverWindow::setTimer(uint32_t id, uint32_t periodMs) {
    if (QThread::currentThread() != widget_->thread()) {
        QMetaObject::invokeMethod(
            widget_.get(), [this, id, periodMs] { setTimer(id, periodMs); }, Qt::QueuedConnection);
        return true;
    }
    std::unique_ptr<QTimer>& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, widget_.get(),
                         [this, id] { dispatch(msgTimer, id, 0); });
    }
    timer->start(static_cast<int>(std::max(periodMs, minimumTimerMs)));
    return true;
}

void QtSaverWindow::killTimer(uint32_t id) {
    if (QThread::currentThread() != widget_->thread()) {
        QMetaObject::invokeMethod(
            widget_.get(), [this, id] { killTimer(id); }, Qt::QueuedConnection);
        return;
    }
    auto found = timers_.find(id);
    if (found != timers_.end() && !detached_) {
        found->second->stop();
    }
}

bool QtSaverWindow::getPlacement(WindowPlacement& placement) {
    std::lock_guard guard(mutex_);
    if (kind_ != Kind::Normal) {
        // A full-screen or embedded window is not where the user put the watching window: it
        // hands back the placement it was offered (none at all when it was offered none), so
        // that the next watching window opens where the last one was.
        placement = keptPlacement_;
        placement.length = sizeof(WindowPlacement);
        return true;
    }
    placement = placement_;
    placement.length = sizeof(WindowPlacement);
    placement.normalLeft = normalLeft_;
    placement.normalTop = normalTop_;
    placement.normalRight = normalLeft_ + normalWidth_;
    placement.normalBottom = normalTop_ + normalHeight_;
    return true;
}

bool QtSaverWindow::setPlacement(const WindowPlacement& placement) {
    if (placement.length != sizeof(placement)) {
        return false;
    }
    if (kind_ != Kind::Normal) {
        std::lock_guard guard(mutex_);
        keptPlacement_ = placement;
        return false;
    }
    if (sizeGiven_) {
        return false; // the size asked for on the command line wins
    }
    // The record may come from a damaged file or another screen: a size the window cannot take,
    // or a place off every screen, is refused and the window stays as it is.
    const int64_t width = int64_t(placement.normalRight) - placement.normalLeft;
    const int64_t height = int64_t(placement.normalBottom) - placement.normalTop;
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) {
        return false;
    }
    const QRect device(placement.normalLeft, placement.normalTop, int(width), int(height));
    {
        std::lock_guard guard(mutex_);
        if (placement.normalLeft < desktopLeft_ || placement.normalTop < desktopTop_ ||
            int64_t(placement.normalLeft) + width > desktopRight_ ||
            int64_t(placement.normalTop) + height > desktopBottom_) {
            return false;
        }
        placement_ = placement;
        normalLeft_ = placement.normalLeft;
        normalTop_ = placement.normalTop;
        normalWidth_ = int32_t(width);
        normalHeight_ = int32_t(height);
    }
    // The caller reads the client rectangle at once (the simulation thread, loading the file):
    // the framebuffer takes the new size now, the widget follows on the user-interface thread.
    const FrameSize now = frameSize(framebuffer_);
    if (now.width != width || now.height != height) {
        framebuffer_.resize(int32_t(width), int32_t(height));
    }
    QMetaObject::invokeMethod(
        widget_.get(),
        [this, device] {
            const double ratio = pixelRatio();
            widget_->setGeometry(QRect(int(std::lround(device.x() / ratio)),
                                       int(std::lround(device.y() / ratio)),
                                       int(std::lround(device.width() / ratio)),
                                       int(std::lround(device.height() / ratio))));
        },
        Qt::QueuedConnection);
    return true;
}

QtSaverWindow* qtSaverWindow(Window* window) {
    return dynamic_cast<QtSaverWindow*>(window);
}

QWidget* saverWidget(Window* window) {
    QtSaverWindow* saverWindow = qtSaverWindow(window);
    return saverWindow != nullptr ? saverWindow->widget() : nullptr;
}

} // namespace platform::qt
