#include "platform/qt/QtSaverWindow.h"

#include "platform/qt/QtPresenter.h"
#include "platform/qt/XShmPresenter.h"
#include "platform/window/FramePresenter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cassert>
#include <cmath>

namespace quorvane {

namespace platform::qt {

using namespace platform::window;

namespace {

constexpr intptr_t keyRepeatCount = 1;   // lparam of a key: one press
constexpr intptr_t keyWasDown = 1 << 30; // lparam: the key was down before (auto-repeat)
constexpr intptr_t keyReleasing = intptr_t(1) << 31;
constexpr intptr_t hitClient = 1; // set cursor: the pointer is over the client area

// The Windows virtual-key code of a Qt key.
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
        return 0xFF; // a key Windows had no code for: still a key press
    }
}

// The local files among what is dragged (a file manager's text/uri-list), as UTF-8 paths.
std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(url.toLocalFile().toStdString());
        }
    }
    return paths;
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
    // Presenting through shared memory, the widget draws nothing itself: Qt keeps no backing
    // store for it, and an expose shows the shared image again.
    QPaintEngine* paintEngine() const override {
        return owner_.sharedPresenting() ? nullptr : QWidget::paintEngine();
    }
    void paintEvent(QPaintEvent* event) override {
        if (owner_.sharedPresenting()) {
            owner_.sharedPresent_->present(true);
            return;
        }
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
    void moveEvent(QMoveEvent*) override { owner_.noteWidgetGeometry(); }
    void showEvent(QShowEvent*) override {
        owner_.followWidget();
        if (!shown_) {
            shown_ = true;
            owner_.startSharedPresent();
            owner_.invalidate(); // the first paint erases the background, which starts the World
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        owner_.sendMessage(msgKeyDown, virtualKey(*event),
                           keyRepeatCount | (event->isAutoRepeat() ? keyWasDown : 0));
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat()) {
            owner_.sendMessage(msgKeyUp, virtualKey(*event),
                               keyRepeatCount | keyWasDown | keyReleasing);
        }
    }
    // Tab is a key like any other here, not a move to another control.
    bool focusNextPrevChild(bool) override { return false; }
    void mouseMoveEvent(QMouseEvent* event) override {
        owner_.sendMessage(msgSetCursor, 0, hitClient | (intptr_t(msgMouseMove) << 16));
        owner_.sendMessage(msgMouseMove, 0, point(*event));
    }
    void mousePressEvent(QMouseEvent* event) override {
        switch (event->button()) {
        case Qt::LeftButton:
            owner_.sendMessage(msgLeftButtonDown, 0, point(*event));
            break;
        case Qt::RightButton:
            owner_.sendMessage(msgRightButtonDown, 0, point(*event));
            break;
        case Qt::MiddleButton:
            owner_.sendMessage(msgMiddleButtonDown, 0, point(*event));
            break;
        default:
            break;
        }
    }
    void enterEvent(QEnterEvent*) override {
        owner_.sendMessage(msgSetCursor, 0, hitClient | (intptr_t(msgMouseMove) << 16));
    }
    // Only local files are taken; the procedure says what it makes of them.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!localFiles(event->mimeData()).empty()) {
            event->acceptProposedAction();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!localFiles(event->mimeData()).empty()) {
            event->acceptProposedAction();
        }
    }
    void dropEvent(QDropEvent* event) override {
        DroppedFiles drop;
        drop.paths = localFiles(event->mimeData());
        if (drop.paths.empty()) {
            return;
        }
        event->acceptProposedAction();
        const double ratio = devicePixelRatioF();
        const QPointF p = event->position();
        drop.x = static_cast<int32_t>(std::lround(p.x() * ratio));
        drop.y = static_cast<int32_t>(std::lround(p.y() * ratio));
        // After the drop has ended: the source hears that it is done before the procedure
        // reads the files (and perhaps shows a box about them), as Windows posts WM_DROPFILES.
        QMetaObject::invokeMethod(
            this,
            [this, drop]() mutable {
                owner_.sendMessage(msgDropFiles, reinterpret_cast<uintptr_t>(&drop),
                                   pointParam(drop.x, drop.y));
            },
            Qt::QueuedConnection);
    }
    void closeEvent(QCloseEvent* event) override {
        // The window goes only when its procedure lets it (msgClose's default destroys it).
        event->ignore();
        owner_.sendMessage(msgClose, 0, 0);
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
    : MessageWindow(procedure, width, height,
                    kind == Kind::Normal ? PlacementPolicy::Accept : PlacementPolicy::KeepOffered,
                    Clock::Ticks),
      kind_(kind) {
    assert(qApp != nullptr && "a Qt window needs the application made first");
    widget_ = std::make_unique<QtSaverWidget>(*this);
    const FrameSize size = frameSize(framebuffer());
    image_ = std::make_unique<QImage>(size.width, size.height, QImage::Format_RGB32);
    image_->fill(Qt::black);
    presentTimer_ = std::make_unique<QTimer>();
    QObject::connect(presentTimer_.get(), &QTimer::timeout, widget_.get(), [this] { present(); });
    presentTimer_->start(presentPeriodMs);
    loopTimer_ = std::make_unique<QTimer>();
    loopTimer_->setSingleShot(true);
    loopTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(loopTimer_.get(), &QTimer::timeout, widget_.get(), [this] { drain(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        const double ratio = screen->devicePixelRatio();
        const int32_t left = int32_t(std::lround(desktop.x() * ratio));
        const int32_t top = int32_t(std::lround(desktop.y() * ratio));
        setDesktop({left, top, left + int32_t(std::lround(desktop.width() * ratio)),
                    top + int32_t(std::lround(desktop.height() * ratio))});
    }

    // Another application taking the activation ends a full-screen saver; only a loss after the
    // application has been active counts, so a window that never got the focus keeps running.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, widget_.get(),
                     [this, active = false](Qt::ApplicationState state) mutable {
                         if (state == Qt::ApplicationActive) {
                             active = true;
                             sendMessage(msgActivateApp, 1, 0);
                         } else if (active) {
                             active = false;
                             sendMessage(msgActivateApp, 0, 0);
                         }
                     });
}

QtSaverWindow::~QtSaverWindow() {
    publisher_.store(nullptr);
    sharedPresent_.reset(); // the framebuffer's pixels go back to the heap
    notifiers_.clear();
    loopTimer_.reset();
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

void QtSaverWindow::acceptFileDrops(bool accept) {
    if (!detached_ && widget_) {
        widget_->setAcceptDrops(accept);
    }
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
    noteWidgetGeometry();
    return MessageWindow::create();
}

void QtSaverWindow::destroyWindow() {
    if (destroyed()) {
        return;
    }
    destroy();
    if (detached_) {
        return;
    }
    presentTimer_->stop();
    loopTimer_->stop();
    publisher_.store(nullptr);
    sharedPresent_.reset();
    notifiers_.clear();
    widget_->hide();
}

double QtSaverWindow::pixelRatio() const {
    return widget_->devicePixelRatioF();
}

void QtSaverWindow::present() {
    if (destroyed()) {
        return;
    }
    if (sharedPresenting()) {
        sharedPresent_->present(presentWhole_);
        presentWhole_ = false;
        return;
    }
    presentFrame(framebuffer(), *image_, presentWhole_, *widget_, presentListener_);
    presentWhole_ = false;
}

void QtSaverWindow::beginDrawing() {
    if (XShmPresenter* presenter = publisher_.load(std::memory_order_acquire)) {
        presenter->beginDrawing();
    }
}

void QtSaverWindow::endDrawing() {
    XShmPresenter* presenter = publisher_.load(std::memory_order_acquire);
    if (presenter == nullptr) {
        return;
    }
    presenter->endDrawing();
    if (!presenter->working() && !leaveRequested_.exchange(true)) {
        QMetaObject::invokeMethod(
            widget_.get(), [this] { leaveSharedPresent(); }, Qt::QueuedConnection);
    }
}

bool QtSaverWindow::sharedPresenting() const {
    return sharedPresent_ && !sharedPresentLeft_;
}

// The shared segments had no room for a size: the widget paints the image again. The presenter
// stays for a drawing thread that may still hold it; it does nothing more.
void QtSaverWindow::leaveSharedPresent() {
    if (sharedPresentLeft_) {
        return;
    }
    sharedPresentLeft_ = true;
    (void)framebuffer().usePixelStore(nullptr);
    widget_->setAttribute(Qt::WA_PaintOnScreen, false);
    presentWhole_ = true;
    if (!destroyed()) {
        presentTimer_->start(presentPeriodMs);
    }
    widget_->update();
}

// Only for a window of its own on an X server: a window drawn by others (the root) or a
// platform without X keeps the image.
void QtSaverWindow::startSharedPresent() {
    if (sharedPresent_ || presentListener_ || detached_) {
        return;
    }
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) {
        return;
    }
    sharedPresent_ =
        XShmPresenter::create(x11->connection(), xcb_window_t(widget_->winId()), framebuffer());
    if (sharedPresent_) {
        widget_->setAttribute(Qt::WA_PaintOnScreen);
        publisher_.store(sharedPresent_.get(), std::memory_order_release);
        // Each drawing shows itself, and whatever changes the picture draws (a resize repaints),
        // so nothing is left for a refresh to show: the user-interface thread sleeps.
        presentTimer_->stop();
    }
}

void QtSaverWindow::followWidget() {
    const double ratio = pixelRatio();
    followSize(int32_t(std::lround(widget_->width() * ratio)),
               int32_t(std::lround(widget_->height() * ratio)));
    noteWidgetGeometry();
}

void QtSaverWindow::setPresentListener(std::function<void(const gdi::PixelRect&)> listener) {
    presentListener_ = std::move(listener);
    presentWhole_ = true;
}

void QtSaverWindow::noteWidgetGeometry() {
    const double ratio = pixelRatio();
    const QRect g = widget_->geometry();
    noteGeometry(int32_t(std::lround(g.x() * ratio)), int32_t(std::lround(g.y() * ratio)),
                 widget_->isMaximized());
}

void QtSaverWindow::placeSurface(const gdi::PixelRect& device) {
    QMetaObject::invokeMethod(
        widget_.get(),
        [this, device] {
            const double ratio = pixelRatio();
            widget_->setGeometry(QRect(int(std::lround(device.left / ratio)),
                                       int(std::lround(device.top / ratio)),
                                       int(std::lround((device.right - device.left) / ratio)),
                                       int(std::lround((device.bottom - device.top) / ratio))));
        },
        Qt::QueuedConnection);
}

void QtSaverWindow::wakeLoop() {
    {
        std::lock_guard guard(drainMutex_);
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
        std::lock_guard guard(drainMutex_);
        drainScheduled_ = false;
    }
    if (detached_) {
        return;
    }
    syncNotifiers();
    int quitCode = 0;
    switch (drainTurn(quitCode)) {
    case Turn::Quit:
        QCoreApplication::exit(quitCode);
        return;
    case Turn::Idle:
        scheduleTimer();
        return;
    case Turn::More:
        break;
    }
    syncNotifiers();
    wakeLoop(); // let Qt present and take input before the rest
}

void QtSaverWindow::scheduleTimer() {
    const int32_t due = msUntilNextTimer();
    if (due < 0 || destroyed()) {
        loopTimer_->stop();
    } else {
        loopTimer_->start(due);
    }
    syncNotifiers();
}

// Each watched socket gets a notifier for reading and one for writing, enabled for what it is
// watched for; a socket no longer watched loses them.
void QtSaverWindow::syncNotifiers() {
    const uint64_t version = watchVersion();
    if (version == notifiersVersion_ || detached_) {
        return;
    }
    notifiersVersion_ = version;
    std::array<SocketWatch, maxWatches> watched;
    const int32_t count = watches(watched);
    for (auto it = notifiers_.begin(); it != notifiers_.end();) {
        bool still = false;
        for (int32_t i = 0; i < count; ++i) {
            still = still || watched[size_t(i)].descriptor == it->first;
        }
        it = still ? std::next(it) : notifiers_.erase(it);
    }
    for (int32_t i = 0; i < count; ++i) {
        const SocketWatch& watch = watched[size_t(i)];
        Notifiers& entry = notifiers_[watch.descriptor];
        if (!entry.read) {
            entry.read = std::make_unique<QSocketNotifier>(watch.descriptor, QSocketNotifier::Read);
            entry.write =
                std::make_unique<QSocketNotifier>(watch.descriptor, QSocketNotifier::Write);
            const intptr_t descriptor = watch.descriptor;
            QObject::connect(entry.read.get(), &QSocketNotifier::activated, widget_.get(),
                             [this, descriptor] { notifierActivated(descriptor, socketReadable); });
            QObject::connect(entry.write.get(), &QSocketNotifier::activated, widget_.get(),
                             [this, descriptor] { notifierActivated(descriptor, socketWritable); });
        }
        entry.watch = watch;
        entry.read->setEnabled((watch.interest & socketReadable) != 0);
        entry.write->setEnabled((watch.interest & socketWritable) != 0);
    }
}

void QtSaverWindow::notifierActivated(intptr_t descriptor, uint32_t readiness) {
    const auto found = notifiers_.find(descriptor);
    if (found == notifiers_.end() || (found->second.watch.interest & readiness) == 0) {
        return;
    }
    const SocketWatch watch = found->second.watch;
    socketReady(watch, readiness);
    // The listener has usually changed what the socket is watched for: a level-triggered
    // notifier left enabled would fire again at once.
    syncNotifiers();
}

QtSaverWindow* qtSaverWindow(Window* window) {
    return dynamic_cast<QtSaverWindow*>(window);
}

QWidget* saverWidget(Window* window) {
    QtSaverWindow* saverWindow = qtSaverWindow(window);
    return saverWindow != nullptr ? saverWindow->widget() : nullptr;
}

} // namespace platform::qt

} // namespace quorvane
