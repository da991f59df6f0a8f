#include "platform/saver/SaverLibrary.h"

#include "platform/resources/Resources.h"
#include "platform/system/System.h"

#include <optional>
#include <string>

namespace quorvane {

namespace platform::saver {
namespace {

using namespace platform::window;

struct LibraryState {
    Hosting hosting = Hosting::FullScreen;
    WindowOwner owner = WindowOwner::Saver;
    SaverHost* host = nullptr;
    WindowProc program = nullptr;
    bool ending = false;
    std::optional<ScreenPoint> start; // where the pointer was when the saver started
};

LibraryState library;

ScreenPoint pointOf(intptr_t lparam) {
    const auto bits = static_cast<uint32_t>(lparam);
    return {static_cast<int32_t>(bits & 0xFFFF), static_cast<int32_t>(bits >> 16)};
}

// What the preview keeps from the program: the user's input and the timers.
bool isInputOrTimer(uint32_t message) {
    switch (message) {
    case msgKeyDown:
    case msgKeyUp:
    case msgMouseMove:
    case msgLeftButtonDown:
    case msgRightButtonDown:
    case msgMiddleButtonDown:
    case msgSetCursor:
    case msgActivateApp:
    case msgTimer:
        return true;
    default:
        return false;
    }
}

bool movedTooFar(Window& window, intptr_t lparam) {
    const ScreenPoint here = clientToScreen(window, pointOf(lparam));
    if (!library.start) {
        library.start = here; // the host did not know: the first move is the start
        return false;
    }
    const int64_t dx = here.x - library.start->x;
    const int64_t dy = here.y - library.start->y;
    return dx * dx + dy * dy > int64_t(moveTolerance) * moveTolerance;
}

} // namespace

void configureSaver(Hosting hosting, SaverHost* host, WindowProc program, WindowOwner owner) {
    library = {};
    library.hosting = hosting;
    library.host = host;
    library.program = program;
    library.owner = hosting == Hosting::Preview ? WindowOwner::OtherProgram : owner;
}

Hosting saverHosting() {
    return library.hosting;
}

WindowOwner saverWindowOwner() {
    return library.owner;
}

WindowOwner windowOwnerOf(const CommandLine& line) {
    return line.handedWindow ? WindowOwner::OtherProgram : WindowOwner::Saver;
}

SaverHost* saverHost() {
    return library.host;
}

intptr_t saverWindowProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (library.program == nullptr ||
        (library.hosting == Hosting::Preview && isInputOrTimer(message))) {
        return defaultSaverProc(window, message, wparam, lparam);
    }
    return library.program(window, message, wparam, lparam);
}

intptr_t defaultSaverProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    const bool fullScreen = library.hosting == Hosting::FullScreen;
    switch (message) {
    case msgCreate:
        if (library.host != nullptr) {
            library.start = library.host->pointerPosition();
        }
        return 0;
    case msgKeyDown:
        if (fullScreen || (wparam == exitKeyCode && lparam == exitKeyParam)) {
            endSaver(window);
        }
        return 0;
    case msgLeftButtonDown:
    case msgRightButtonDown:
    case msgMiddleButtonDown:
        if (fullScreen) {
            endSaver(window);
        }
        return 0;
    case msgMouseMove:
        if (fullScreen && movedTooFar(window, lparam)) {
            endSaver(window);
        }
        return 0;
    case msgActivateApp:
        if (fullScreen && wparam == 0) {
            endSaver(window);
        }
        return 0;
    case msgSetCursor:
        switch (library.hosting) {
        case Hosting::Preview:
            return 0; // the preview's owner decides the cursor
        case Hosting::Watch:
            setCursor(window, loadCursor(arrowCursorId));
            return 1;
        case Hosting::FullScreen:
        case Hosting::Hack:
            hideCursor(window);
            return 1;
        }
        return 0;
    case msgPaint: {
        // Painting validates the window (and erases it first when it was invalidated).
        const Window::Paint paint = window.beginPaint();
        window.endPaint(paint);
        return 0;
    }
    case msgEraseBackground:
        if (auto* dc = reinterpret_cast<gdi::DeviceContext*>(wparam)) {
            dc->fillRect(window.clientRect(), gdi::StockBrush::Black);
        }
        return 1;
    case msgClose:
        if (library.host != nullptr) {
            library.host->destroyWindow(window);
        }
        return 0;
    case msgEndSession:
        if (wparam != 0 && library.host != nullptr) {
            library.ending = true;
            library.host->destroyWindow(window);
        }
        return 0;
    default:
        return 0;
    }
}

void endSaver(Window& window) {
    if (library.ending) {
        return;
    }
    library.ending = true;
    window.postMessage(msgClose, 0, 0);
}

bool saverEnding() {
    return library.ending;
}

Cursor loadCursor(int32_t resourceId) {
    if (resourceId == arrowCursorId) {
        return {resourceId};
    }
    if (resourceId <= 0 || resources::findResource("CURSOR", std::to_string(resourceId)).empty()) {
        return {};
    }
    return {resourceId};
}

void setCursor(Window& window, Cursor cursor) {
    if (library.host != nullptr) {
        library.host->setCursor(window, cursor);
    }
}

void hideCursor(Window& window) {
    setCursor(window, Cursor{});
}

bool trackPopupMenu(const Menu* popup, ScreenPoint at, Window& owner) {
    if (popup == nullptr || library.host == nullptr) {
        return false;
    }
    library.host->trackPopupMenu(*popup, at, owner);
    return true;
}

ScreenPoint clientToScreen(Window& window, ScreenPoint client) {
    if (library.host == nullptr) {
        return client;
    }
    return library.host->clientToScreen(window, client);
}

bool isWindowsNT() {
    return platform::system::isWindowsNT();
}

Hosting hostingOf(Mode mode) {
    switch (mode) {
    case Mode::FullScreen:
        return Hosting::FullScreen;
    case Mode::Preview:
        return Hosting::Preview;
    case Mode::Window:
        return Hosting::Watch;
    case Mode::XScreenSaver:
    case Mode::Configure:
    case Mode::Password:
    case Mode::Headless:
    case Mode::Help:
        return Hosting::Hack;
    }
    return Hosting::Hack;
}

} // namespace platform::saver

} // namespace quorvane
