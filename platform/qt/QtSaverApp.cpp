#include "platform/qt/QtSaverApp.h"

#include "platform/dialog/Dialog.h"
#include "platform/qt/QtDialog.h"
#include "platform/qt/QtFileDialog.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtRootWindow.h"
#include "platform/qt/QtSaverHost.h"
#include "platform/qt/QtSaverWindow.h"
#include "platform/qt/XcbReply.h"
#include "platform/registry/RegistryStore.h"
#include "platform/resources/Resources.h"
#include "platform/saver/SaverLibrary.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace quorvane {

namespace platform::qt {

using saver::CommandLine;
using saver::Mode;

namespace {

constexpr int defaultWidth = 1024; // the watching window, in logical pixels
constexpr int defaultHeight = 768;
constexpr double screenShare = 0.9; // of the available area the default window may take
constexpr int parentPollMs = 500;   // how often an embedded window looks at its host window
constexpr int programIconId = 135;
const char* const caption = "Quorvane 3.14";

struct ForeignGeometry {
    int width = 0;
    int height = 0;
};

xcb_connection_t* xcbConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The size of an X11 window in device pixels, or nothing when it does not exist (any more).
std::optional<ForeignGeometry> foreignGeometry(xcb_connection_t* connection, uint64_t id) {
    if (connection == nullptr) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
        connection, xcb_get_geometry_unchecked(connection, static_cast<xcb_drawable_t>(id)),
        &error));
    std::free(error);
    if (geometry.reply == nullptr) {
        return std::nullopt;
    }
    return ForeignGeometry{geometry.reply->width, geometry.reply->height};
}

// Signals end the program on the user-interface thread: the handler only writes to a pipe.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    const ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}

bool catchEndingSignals() {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler stays: a second signal while the program ends must not cut its save short.
    action.sa_flags = SA_RESTART;
    // SIGHUP too: closing the terminal that started a watching window keeps its world.
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0 &&
           sigaction(SIGHUP, &action, nullptr) == 0;
}

// The window whose event loop is running, for the end without one.
QtSaverWindow* runningWindow = nullptr;

// Qt ends the process itself when the X connection breaks. Before it goes, the program is told
// as if it were being ended from outside, so it saves where saving is allowed and stops its
// World; nothing touches Qt any more.
void endWithoutEventLoop() {
    QtSaverWindow* window = runningWindow;
    runningWindow = nullptr;
    if (window == nullptr || window->destroyed()) {
        return;
    }
    window->detachFromQt();
    window->sendMessage(window::msgEndSession, 1, 0);
    std::fflush(nullptr);
    std::_Exit(window->quitCode()); // what the program's quit asked for: 1 when a save failed
}

void installQtBackends() {
    window::installMessageBoxBackend(std::make_unique<QtMessageBoxBackend>(
        [](window::Window* owner) { return saverWidget(owner); }));
    (void)window::installFileDialogBackend(std::make_unique<QtFileDialogBackend>(
        [](window::Window* owner) { return saverWidget(owner); }));
    dialog::installDialogBackend(std::make_unique<QtDialogBackend>(
        [](window::Window* owner) { return saverWidget(owner); }));
}

// The backends hold Qt objects' owners: they go before the application does.
void uninstallQtBackends() {
    window::installMessageBoxBackend(nullptr);
    (void)window::installFileDialogBackend(nullptr);
    (void)dialog::installDialogBackend(nullptr);
}

void setProgramIcon(QApplication& app) {
    const auto bytes = resources::findResource("ICON", std::to_string(programIconId));
    QPixmap icon;
    if (!bytes.empty() && icon.loadFromData(bytes.data(), uint(bytes.size()), "PNG")) {
        app.setWindowIcon(QIcon(icon));
    }
}

bool embedded(const CommandLine& line) {
    return line.mode == Mode::Preview || (line.mode == Mode::XScreenSaver && !line.rootWindow);
}

QSize watchingSize(const CommandLine& line) {
    if (line.width > 0 && line.height > 0) {
        return {line.width, line.height};
    }
    QSize size(defaultWidth, defaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * screenShare;
        if (size.width() > room.width() || size.height() > room.height()) {
            size = size.scaled(room, Qt::KeepAspectRatio);
        }
    }
    return size;
}

// A newcomer's first watching window says, in its title, that a right click opens the menu,
// until the first right click or a minute has passed. The user's store remembers that it has
// been said ("menuHint" beside the world's name), so it is said once.
constexpr std::string_view windowKeyPath = "Software\\Quorvane\\Window\\3.1";
constexpr int menuHintMs = 60000;

bool firstWatchingWindow() {
    using namespace platform::registry;
    KeyHandle* key = openKey(Root::CurrentUser, windowKeyPath);
    if (key == nullptr) {
        return false; // nowhere to remember it: better never than at every start
    }
    const std::optional<Value> said = queryValue(*key, "menuHint");
    const bool first = !said && setValue(*key, "menuHint", Value::ofDword(1));
    closeKey(key);
    return first;
}

class MenuHint final : public QObject {
public:
    explicit MenuHint(QWidget& window) : QObject(&window), window_(window) {
        window.setWindowTitle(QStringLiteral("%1 \u2014 right-click the world for its menu")
                                  .arg(QString::fromUtf8(caption)));
        window.installEventFilter(this);
        QTimer::singleShot(menuHintMs, this, [this] { end(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            end();
        }
        return false;
    }

private:
    void end() {
        if (ended_) {
            return;
        }
        ended_ = true;
        window_.setWindowTitle(QString::fromUtf8(caption));
        window_.removeEventFilter(this);
        deleteLater();
    }
    QWidget& window_;
    bool ended_ = false;
};

void showMenuHint(QWidget& window) {
    (void)new MenuHint(window); // owned by the window; goes when it has been said
}

int fail(const char* text) {
    std::fprintf(stderr, "%s: %s\n", saver::programName(), text);
    return 1;
}

} // namespace

std::string missingDisplay(const CommandLine& line) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool hasX = display != nullptr && *display != '\0';
    if (platform != nullptr && *platform != '\0') {
        return {}; // the user chose the platform; Qt reports what it lacks
    }
    if (embedded(line) || line.rootWindow) {
        if (!hasX) {
            return "this mode draws into an X11 window and needs an X display (DISPLAY is not "
                   "set)";
        }
        return {};
    }
    if (!hasX && (wayland == nullptr || *wayland == '\0')) {
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (use --headless to run "
               "without one)";
    }
    return {};
}

namespace {

// Where the saver's window goes and how large it is, in logical and in device pixels.
struct SaverArea {
    QtSaverWindow::Kind kind = QtSaverWindow::Kind::FullScreen;
    QRect area;
    double ratio = 1.0;
    bool spansScreens = false;
    int deviceWidth = 0;
    int deviceHeight = 0;
};

SaverArea saverArea(const CommandLine& line, xcb_connection_t* connection,
                    const std::optional<ForeignGeometry>& host) {
    SaverArea out;
    if (line.mode == Mode::Window) {
        out.kind = QtSaverWindow::Kind::Normal;
    } else if (host) {
        out.kind = QtSaverWindow::Kind::Embedded;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    out.ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    out.area = screen != nullptr ? screen->geometry() : QRect(0, 0, defaultWidth, defaultHeight);
    // The saver covers every screen: on several monitors (X11) one world spans the desktop.
    out.spansScreens = line.mode == Mode::FullScreen && connection != nullptr &&
                       screen != nullptr && QGuiApplication::screens().size() > 1;
    if ((line.rootWindow || out.spansScreens) && screen != nullptr) {
        out.area = screen->virtualGeometry();
    }
    if (line.mode == Mode::Window) {
        out.area.setSize(watchingSize(line));
    }
    out.deviceWidth = int(std::lround(out.area.width() * out.ratio));
    out.deviceHeight = int(std::lround(out.area.height() * out.ratio));
    if (host) {
        out.deviceWidth = host->width;
        out.deviceHeight = host->height;
    }
    return out;
}

void showFullScreen(QWidget& widget, const SaverArea& where) {
    widget.setCursor(Qt::BlankCursor);
    if (where.spansScreens) {
        // One window over every monitor. A window manager fits a full-screen window to one
        // monitor, so this one stays out of its hands and takes the keyboard itself.
        widget.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::X11BypassWindowManagerHint);
        widget.setGeometry(where.area);
        widget.show();
        widget.raise();
        widget.activateWindow();
        widget.grabKeyboard();
        return;
    }
    widget.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    widget.setGeometry(where.area);
    widget.showFullScreen();
    widget.raise();
    widget.activateWindow();
}

void showWatching(QWidget& widget, const SaverArea& where) {
    widget.setWindowTitle(caption);
    if (firstWatchingWindow()) {
        showMenuHint(widget);
    }
    widget.resize(where.area.size());
    widget.show();
}

// Inside another program's window, which may be resized (monitors change) or go away (its
// program ended): the returned timer watches it.
std::unique_ptr<QTimer> showInForeignWindow(QtSaverWindow& window, const CommandLine& line,
                                            xcb_connection_t* connection,
                                            const ForeignGeometry& host, double ratio) {
    QWidget& widget = *window.widget();
    if (line.mode == Mode::XScreenSaver) {
        widget.setCursor(Qt::BlankCursor); // a preview keeps its owner's arrow
    }
    widget.setAttribute(Qt::WA_NativeWindow);
    widget.setGeometry(0, 0, int(std::lround(host.width / ratio)),
                       int(std::lround(host.height / ratio)));
    (void)widget.winId();
    widget.windowHandle()->setParent(QWindow::fromWinId(WId(line.windowId)));
    widget.show();
    auto watch = std::make_unique<QTimer>();
    QObject::connect(watch.get(), &QTimer::timeout, &widget,
                     [&window, connection, id = line.windowId, ratio] {
                         const auto now = foreignGeometry(connection, id);
                         if (!now) {
                             window.postMessage(window::msgEndSession, 1, 0);
                             return;
                         }
                         const QSize size(int(std::lround(now->width / ratio)),
                                          int(std::lround(now->height / ratio)));
                         if (size != window.widget()->size()) {
                             window.widget()->resize(size);
                         }
                     });
    watch->start(parentPollMs);
    return watch;
}

// Everything one run of the saver window holds, taken down in order when it goes: the watchers
// first, then the window (its procedure hears msgDestroy), then the host and the backends.
struct SaverRun {
    const CommandLine& line;
    std::unique_ptr<QtSaverWindow> window;
    QtSaverHost host;
    std::unique_ptr<QSocketNotifier> signalWatch;
    std::unique_ptr<QTimer> parentWatch;
    std::unique_ptr<QtRootWindow> rootWindow;

    explicit SaverRun(const CommandLine& given) : line(given) {}
    SaverRun(const SaverRun&) = delete;
    SaverRun& operator=(const SaverRun&) = delete;
    ~SaverRun() {
        runningWindow = nullptr;
        parentWatch.reset();
        rootWindow.reset();
        if (window) {
            // The loop may end without the window going (a quit posted by a dialog).
            window->destroyWindow();
        }
        signalWatch.reset();
        saver::configureSaver(saver::hostingOf(line.mode), nullptr, nullptr);
        window.reset();
        uninstallQtBackends();
    }

    // The ending signals become msgEndSession on the user-interface thread.
    void watchEndingSignals() {
        if (!catchEndingSignals()) {
            return;
        }
        signalWatch = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, window->widget(), [this] {
            char bytes[16];
            while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            window->postMessage(window::msgEndSession, 1, 0);
        });
    }
};

} // namespace

int runSaverWindow(int argc, char** argv, const CommandLine& line, window::WindowProc program) {
    const bool inForeignWindow = embedded(line);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((inForeignWindow || line.rootWindow) && (platform == nullptr || *platform == '\0')) {
        setenv("QT_QPA_PLATFORM", "xcb", 1); // the window id is an X11 one, also under Wayland
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // only the saver's quit message ends it
    QApplication::setApplicationName("Quorvane");
    setProgramIcon(app);

    xcb_connection_t* connection = xcbConnection();
    std::optional<ForeignGeometry> host;
    if (inForeignWindow) {
        if (connection == nullptr) {
            return fail("this mode needs the X11 (xcb) platform to draw into another window");
        }
        host = foreignGeometry(connection, line.windowId);
        if (!host) {
            std::fprintf(stderr, "%s: there is no X11 window 0x%llx to draw into\n",
                         saver::programName(), static_cast<unsigned long long>(line.windowId));
            return 1;
        }
    }
    switch (line.mode) {
    case Mode::FullScreen:
    case Mode::Window:
    case Mode::Preview:
    case Mode::XScreenSaver:
        break;
    case Mode::Configure:
    case Mode::Password:
    case Mode::Headless:
    case Mode::Help:
        return fail("this mode has no saver window");
    }

    installQtBackends();
    const SaverArea where = saverArea(line, connection, host);
    SaverRun run(line);
    run.window = std::make_unique<QtSaverWindow>(saver::saverWindowProc, where.kind,
                                                 where.deviceWidth, where.deviceHeight);
    if (line.mode == Mode::Window && line.width > 0) {
        run.window->keepGivenSize();
    }
    saver::configureSaver(saver::hostingOf(line.mode), &run.host, program,
                          saver::windowOwnerOf(line));
    run.watchEndingSignals();
    run.window->create();

    if (line.mode == Mode::FullScreen) {
        showFullScreen(*run.window->widget(), where);
    } else if (line.mode == Mode::Window) {
        showWatching(*run.window->widget(), where);
    } else if (line.rootWindow) {
        run.rootWindow = std::make_unique<QtRootWindow>(connection, *run.window);
        if (!run.rootWindow->start()) {
            std::fprintf(stderr, "%s: %s\n", saver::programName(), run.rootWindow->error());
            return 1;
        }
        run.window->invalidate(); // the first paint erases the background, which starts the World
    } else {
        run.parentWatch = showInForeignWindow(*run.window, line, connection, *host, where.ratio);
    }

    runningWindow = run.window.get();
    static bool exitHookSet = false;
    if (!exitHookSet) {
        exitHookSet = std::atexit(endWithoutEventLoop) == 0;
    }
    return QApplication::exec();
}

int runWithQtDialogs(int argc, char** argv, int (*body)()) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvane");
    setProgramIcon(app);
    installQtBackends();
    // An ending signal is the dialogs' Cancel: every event loop, a modal dialog's included, ends,
    // and so does the program, as every other mode does.
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (catchEndingSignals()) {
        signalWatch = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, [] {
            char bytes[16];
            while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            QCoreApplication::exit(0);
        });
    }
    const int code = body();
    signalWatch.reset();
    uninstallQtBackends();
    return code;
}

} // namespace platform::qt

} // namespace quorvane
