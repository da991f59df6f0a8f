#pragma once
// Windows and their messages. The program keeps the Windows message model: a window
// procedure receives (message, wparam, lparam) for every event of its window. The Qt, Win32 and
// headless backends all turn their events into these messages on the user-interface thread.

#include "platform/gdi/Gdi.h"
#include "platform/window/MessageBox.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

namespace platform::window {

// Message codes. The numbers are those of Windows, so that traces read familiarly.
enum Message : uint32_t {
    msgCreate = 0x0001,
    msgDestroy = 0x0002,
    msgPaint = 0x000F,
    msgClose = 0x0010,
    msgQuit = 0x0012,
    msgEraseBackground = 0x0014,
    msgEndSession = 0x0016,  // wparam 1: the program is being ended from outside (a signal)
    msgActivateApp = 0x001C, // wparam 0: another application has taken the activation
    msgSetCursor = 0x0020,
    msgKeyDown = 0x0100,
    msgKeyUp = 0x0101,
    msgCommand = 0x0111,
    msgTimer = 0x0113,
    msgMouseMove = 0x0200,
    msgLeftButtonDown = 0x0201,
    msgRightButtonDown = 0x0204,
    msgMiddleButtonDown = 0x0207,
    // Files dropped on a window that accepts them (acceptFileDrops); wparam points to the
    // DroppedFiles, which live until the procedure returns.
    msgDropFiles = 0x0233,
    msgAccept = 1419,     // the listening socket's accept event
    msgSocketBase = 1424, // 1424 + k: the socket of connection slot k, k = 0..4
    // No Windows message: a message box another thread asked for, shown by the window itself on its
    // own thread; it never reaches the procedure.
    msgPendingMessageBox = 0xBFF0,
};

// lparam of mouse messages: x in the low 16 bits, y in the high 16 bits.
constexpr intptr_t pointParam(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(x & 0xFFFF));
}

// What msgDropFiles carries: the files' paths (UTF-8) and the client point of the drop.
struct DroppedFiles {
    std::vector<std::string> paths;
    int32_t x = 0;
    int32_t y = 0;
};

// The Windows window-placement record, 44 bytes, as the population file keeps it.
struct WindowPlacement {
    uint32_t length = 44;
    uint32_t flags = 0;
    uint32_t showCommand = 1;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    int32_t normalLeft = 0, normalTop = 0, normalRight = 0, normalBottom = 0;
};
static_assert(sizeof(WindowPlacement) == 44, "the placement record is 44 bytes");

class Window;

// What a watched socket is ready for, as a window's loop saw it.
enum SocketReadiness : uint32_t {
    socketReadable = 1, // data, a connection to accept, the end of the stream or an error
    socketWritable = 2, // room to send, or a connect that has finished either way
};

// Told, on the window's thread, when a socket the window watches for it is ready.
class SocketListener {
public:
    // token is the one given to watchSocket: a listener tells an old watch from a new one by it.
    virtual void socketReady(Window& window, intptr_t descriptor, uint64_t token,
                             uint32_t readiness) = 0;
    // The window is going: it watches nothing more.
    virtual void windowGone(Window& window) = 0;

protected:
    ~SocketListener() = default;
};

using WindowProc = intptr_t (*)(Window& window, uint32_t message, uintptr_t wparam,
                                intptr_t lparam);

class Window {
public:
    virtual ~Window() = default;

    // The client area: left and top are 0.
    [[nodiscard]] virtual gdi::PixelRect clientRect() const = 0;

    // The window's device context over its framebuffer; cheap, no allocation.
    [[nodiscard]] virtual gdi::DeviceContext* getDC() = 0;
    virtual void releaseDC(gdi::DeviceContext* dc) = 0;

    // Painting: the context and the rectangle to repaint, valid until endPaint.
    struct Paint {
        gdi::DeviceContext* dc = nullptr;
        gdi::PixelRect rect;
    };
    [[nodiscard]] virtual Paint beginPaint() = 0;
    virtual void endPaint(const Paint& paint) = 0;
    // Asks for a paint message for the whole client area.
    virtual void invalidate() = 0;

    // Queues a message for the window procedure; safe from any thread.
    virtual void postMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;

    // Timers post msgTimer with wparam = id every period.
    virtual bool setTimer(uint32_t id, uint32_t periodMs) = 0;
    virtual void killTimer(uint32_t id) = 0;

    // Placement: get fills the record from the window's geometry; set returns false when the
    // window does not accept a placement (full screen or embedded windows).
    virtual bool getPlacement(WindowPlacement& placement) = 0;
    virtual bool setPlacement(const WindowPlacement& placement) = 0;

    // The framebuffer the window presents.
    [[nodiscard]] virtual gdi::Framebuffer& framebuffer() = 0;

    // Watches a socket descriptor on the window's own loop for interest (SocketReadiness bits;
    // 0 stops the watch), replacing an earlier watch of it; the listener hears of readiness on
    // the window's thread. False when the window's loop watches no sockets or has no room for
    // another. Safe from any thread.
    virtual bool watchSocket(intptr_t /*descriptor*/, uint32_t /*interest*/,
                             SocketListener* /*listener*/, uint64_t /*token*/) {
        return false;
    }

    // A tip beside the client point (x, y): lines of plain text, shown until hideToolTip or
    // the next showToolTip. A window that cannot show tips ignores both.
    virtual void showToolTip(int32_t /*x*/, int32_t /*y*/, std::string_view /*text*/) {}
    virtual void hideToolTip() {}

    // Whether files dragged from a file manager may be dropped on the window (they arrive as
    // msgDropFiles). Off until asked; a window that cannot take drops ignores it.
    virtual void acceptFileDrops(bool /*accept*/) {}

    // A message box with an OK button asked for on a thread that is not the window's own (the
    // simulation thread's socket library failures): the window shows it on its own thread, after
    // what was posted before it, and the caller goes on at once; only the window's thread may
    // own a box on it, and nothing may wait for that thread. False when the caller is on the
    // window's thread, or the window cannot hand boxes over: the caller shows the box itself.
    virtual bool showMessageBoxLater(const std::string& /*text*/, const std::string& /*caption*/,
                                     MessageIcon /*icon*/) {
        return false;
    }
};

// A window's drawing context for a scope: taken at the start, given back at the end.
class WindowDC {
public:
    explicit WindowDC(Window& window) : window_(window), dc_(window.getDC()) {}
    ~WindowDC() { window_.releaseDC(dc_); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    [[nodiscard]] gdi::DeviceContext* get() const { return dc_; }

private:
    Window& window_;
    gdi::DeviceContext* dc_;
};

} // namespace platform::window

} // namespace quorvane
