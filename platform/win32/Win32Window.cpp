#include "platform/win32/Win32Window.h"

#include "platform/win32/WideText.h"
#include "platform/window/FramePresenter.h"

#include <algorithm>
#include <cassert>
#include <cwchar>
// The common controls and the shell's drops build on the types of windows.h.
#include <commctrl.h>
#include <shellapi.h>

namespace quorvane {

namespace platform::win32 {

using namespace platform::window;

namespace {

constexpr const wchar_t* className = L"QuorvaneSaverWindow";
constexpr const wchar_t* caption = L"Quorvane 3.14";
constexpr int programIconId = 1; // the module's first icon is the program's own

constexpr UINT drainMessage = WM_APP + 2; // wakeLoop: take the message window's work
constexpr UINT placeMessage = WM_APP + 3; // a placement from another thread: move the HWND

constexpr UINT_PTR presentTimer = 1;
constexpr UINT_PTR loopTimer = 2;   // the message window's next due timer
constexpr UINT_PTR parentTimer = 3; // an embedded window looks at its host window
constexpr UINT_PTR destroyTimer = 4;

constexpr UINT_PTR tipTool = 1;     // the one tool of the window's tooltip
constexpr LONG tipOffsetX = 16;     // pixels from the pointer to the tip's corner: clear of the
constexpr LONG tipOffsetY = 20;     // cursor's picture, as the system's own tips are
constexpr LPARAM tipMaxWidth = 600; // pixels; the tip's lines are broken only where the text is
constexpr UINT parentPollMs = 500;  // how often an embedded window looks at its host
constexpr UINT retryDestroyMs = 20; // a menu or dialog closing before the window goes
constexpr int32_t maxPresentRects = 64;

int32_t widthOf(const RECT& r) {
    return r.right - r.left;
}
int32_t heightOf(const RECT& r) {
    return r.bottom - r.top;
}

struct ModalSearch {
    bool found = false;
};

// A dialog or message box of the thread (the system's dialog class, owned by the window or by
// another dialog over it): asked to close as its Cancel button would.
BOOL CALLBACK closeDialog(HWND candidate, LPARAM data) {
    wchar_t name[16] = {};
    if (GetWindow(candidate, GW_OWNER) != nullptr && IsWindowVisible(candidate) != 0 &&
        GetClassNameW(candidate, name, 16) > 0 && std::wcscmp(name, L"#32770") == 0) {
        reinterpret_cast<ModalSearch*>(data)->found = true;
        PostMessageW(candidate, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

} // namespace

Win32Window::Win32Window(WindowProc procedure, Kind kind, const RECT& area, HWND parent)
    : MessageWindow(procedure, std::max(widthOf(area), int32_t(1)),
                    std::max(heightOf(area), int32_t(1)),
                    kind == Kind::Normal ? PlacementPolicy::Accept : PlacementPolicy::KeepOffered,
                    Clock::Ticks),
      kind_(kind), parent_(parent) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    static const ATOM atom = [instance] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Win32Window::procedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(programIconId));
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass);
    }();
    if (atom == 0) {
        return;
    }

    RECT outer = area;
    int x = area.left;
    int y = area.top;
    switch (kind_) {
    case Kind::Normal:
        style_ = WS_OVERLAPPEDWINDOW;
        AdjustWindowRectEx(&outer, style_, FALSE, exStyle_);
        x = CW_USEDEFAULT; // until a saved placement says where
        y = CW_USEDEFAULT;
        break;
    case Kind::FullScreen:
        style_ = WS_POPUP;
        exStyle_ = WS_EX_TOPMOST;
        break;
    case Kind::Embedded:
        style_ = WS_CHILD | WS_CLIPSIBLINGS;
        break;
    }
    const HWND made = CreateWindowExW(exStyle_, className, caption, style_, x, y, widthOf(outer),
                                      heightOf(outer), parent_, nullptr, instance, this);
    assert((made == nullptr || made == hwnd_) && "WM_NCCREATE keeps the handle");
    (void)made;
    setDesktop({GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)});
}

Win32Window::~Win32Window() {
    if (hwnd_ != nullptr && !gone_.load()) {
        DestroyWindow(hwnd_);
    }
}

Win32Window* Win32Window::of(Window* window) {
    return dynamic_cast<Win32Window*>(window);
}

void Win32Window::showToolTip(int32_t x, int32_t y, std::string_view text) {
    if (!valid() || gone_.load()) {
        return;
    }
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd_;
    tool.uId = tipTool;
    if (tip_ == nullptr) {
        static const bool registered = [] {
            INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
            return InitCommonControlsEx(&classes) != FALSE;
        }();
        (void)registered;
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_NOANIMATE | TTS_NOFADE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        if (tip_ == nullptr) {
            return;
        }
        // Placed and shown by us, not by the control's own watch of the mouse.
        tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, tipMaxWidth);
    }
    // The control breaks lines at "\r\n".
    std::wstring lines;
    for (wchar_t c : win32::wideText(text)) {
        if (c == L'\n') {
            lines += L'\r';
        }
        lines += c;
    }
    tool.lpszText = lines.data();
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    POINT at{x, y};
    ClientToScreen(hwnd_, &at);
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x + tipOffsetX, at.y + tipOffsetY));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void Win32Window::hideToolTip() {
    if (tip_ == nullptr) {
        return;
    }
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = hwnd_;
    tool.uId = tipTool;
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void Win32Window::acceptFileDrops(bool accept) {
    if (valid() && !gone_.load()) {
        DragAcceptFiles(hwnd_, accept ? TRUE : FALSE);
    }
}

void Win32Window::dropFiles(WPARAM handle) {
    const auto drop = reinterpret_cast<HDROP>(handle);
    DroppedFiles files;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        if (length > 0 && DragQueryFileW(drop, i, path.data(), length + 1) == length) {
            path.resize(length);
            files.paths.push_back(utf8Text(path));
        }
    }
    POINT at{0, 0};
    DragQueryPoint(drop, &at); // client coordinates
    DragFinish(drop);
    files.x = at.x;
    files.y = at.y;
    if (!files.paths.empty()) {
        sendMessage(msgDropFiles, reinterpret_cast<uintptr_t>(&files), pointParam(at.x, at.y));
    }
}

intptr_t Win32Window::create() {
    noteWindowGeometry();
    return MessageWindow::create();
}

void Win32Window::show(int showCommand) {
    if (!valid() || gone_.load()) {
        return;
    }
    ShowWindow(hwnd_, showCommand);
    if (kind_ == Kind::FullScreen) {
        SetForegroundWindow(hwnd_);
    }
    SetTimer(hwnd_, presentTimer, presentPeriodMs, nullptr);
    if (kind_ == Kind::Embedded) {
        SetTimer(hwnd_, parentTimer, parentPollMs, nullptr);
    }
    invalidate(); // the first paint erases the background, which starts the World
}

void Win32Window::destroyWindow() {
    if (!destroyed()) {
        if (!gone_.load() && closeModalLoops()) {
            SetTimer(hwnd_, destroyTimer, retryDestroyMs, nullptr);
            return;
        }
        destroy();
    }
    if (hwnd_ != nullptr && !gone_.load()) {
        DestroyWindow(hwnd_);
    }
}

bool Win32Window::closeModalLoops() {
    bool open = false;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) != 0 && (info.flags & GUI_INMENUMODE) != 0) {
        EndMenu();
        open = true;
    }
    ModalSearch search;
    EnumThreadWindows(GetCurrentThreadId(), closeDialog, reinterpret_cast<LPARAM>(&search));
    return open || search.found;
}

int Win32Window::run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        if (got < 0) {
            return 1;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32Window::wakeLoop() {
    if (hwnd_ == nullptr || gone_.load() || drainPosted_.exchange(true)) {
        return;
    }
    if (PostMessageW(hwnd_, drainMessage, 0, 0) == 0) {
        drainPosted_.store(false);
    }
}

void Win32Window::drain() {
    int quitCode = 0;
    switch (drainTurn(quitCode)) {
    case Turn::Quit:
        PostQuitMessage(quitCode);
        return;
    case Turn::Idle:
        scheduleTimer();
        return;
    case Turn::More:
        break;
    }
    if (gone_.load()) {
        return;
    }
    // Posted messages come before input in the thread's queue: with input waiting the rest is
    // taken on a timer, which comes after it.
    if (HIWORD(GetQueueStatus(QS_INPUT)) != 0) {
        SetTimer(hwnd_, loopTimer, USER_TIMER_MINIMUM, nullptr);
    } else {
        wakeLoop();
    }
}

void Win32Window::scheduleTimer() {
    if (gone_.load()) {
        return;
    }
    const int32_t due = msUntilNextTimer();
    if (due < 0 || destroyed()) {
        KillTimer(hwnd_, loopTimer);
    } else if (due == 0) {
        wakeLoop();
    } else {
        SetTimer(hwnd_, loopTimer, std::max(UINT(due), UINT(USER_TIMER_MINIMUM)), nullptr);
    }
}

void Win32Window::placeSurface(const gdi::PixelRect& device) {
    {
        std::lock_guard guard(placeMutex_);
        pendingPlace_ = device;
        placePending_ = true;
    }
    if (hwnd_ != nullptr && !gone_.load()) {
        PostMessageW(hwnd_, placeMessage, 0, 0);
    }
}

// The placement is the client area's; the HWND's rectangle has the frame around it.
void Win32Window::applyPlacement() {
    gdi::PixelRect device;
    {
        std::lock_guard guard(placeMutex_);
        if (!placePending_) {
            return;
        }
        placePending_ = false;
        device = pendingPlace_;
    }
    RECT outer{device.left, device.top, device.right, device.bottom};
    if (kind_ == Kind::Normal) {
        AdjustWindowRectEx(&outer, style_, FALSE, exStyle_);
    }
    SetWindowPos(hwnd_, nullptr, outer.left, outer.top, widthOf(outer), heightOf(outer),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::noteWindowGeometry() {
    if (hwnd_ == nullptr) {
        return;
    }
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    noteGeometry(origin.x, origin.y, IsZoomed(hwnd_) != 0);
}

void Win32Window::present() {
    if (destroyed() || gone_.load()) {
        return;
    }
    const FrameSize size = frameSize(framebuffer());
    if (size.width != imageWidth_ || size.height != imageHeight_) {
        // Only a resize allocates: the image is the framebuffer's size.
        image_.assign(size_t(size.width) * size_t(size.height), opaqueAlpha);
        imageWidth_ = size.width;
        imageHeight_ = size.height;
        presentWhole_ = true;
    }
    gdi::PixelRect rects[maxPresentRects];
    const PresentTarget target{image_.data(), imageWidth_, imageHeight_, imageWidth_};
    const int32_t count =
        presentChanges(framebuffer(), target, presentWhole_, rects, maxPresentRects);
    if (count < 0) {
        presentWhole_ = true; // resized since: the next tick takes the new size
        return;
    }
    presentWhole_ = false;
    if (count == 0) {
        return;
    }
    if (HDC dc = GetDC(hwnd_)) {
        draw(dc, rects, count);
        ReleaseDC(hwnd_, dc);
    }
}

// Each rectangle's rows are handed over as a bitmap of their own (the image's whole width, the
// rectangle's height), so the source needs no vertical origin, which Windows counts differently
// for top-down and bottom-up bitmaps.
void Win32Window::draw(HDC dc, const gdi::PixelRect* rects, int32_t count) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = imageWidth_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    for (int32_t i = 0; i < count; ++i) {
        const gdi::PixelRect r{std::max(rects[i].left, 0), std::max(rects[i].top, 0),
                               std::min(rects[i].right, imageWidth_),
                               std::min(rects[i].bottom, imageHeight_)};
        if (r.empty()) {
            continue;
        }
        const int32_t width = r.right - r.left;
        const int32_t height = r.bottom - r.top;
        info.bmiHeader.biHeight = -height; // top-down
        StretchDIBits(dc, r.left, r.top, width, height, r.left, 0, width, height,
                      image_.data() + size_t(r.top) * size_t(imageWidth_), &info, DIB_RGB_COLORS,
                      SRCCOPY);
    }
}

void Win32Window::paintFromImage() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    if (dc == nullptr) {
        return;
    }
    const RECT& asked = paint.rcPaint;
    const gdi::PixelRect rect{asked.left, asked.top, asked.right, asked.bottom};
    draw(dc, &rect, 1);
    // Beyond the image, until it follows a new size: black.
    auto* black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (asked.right > imageWidth_) {
        const RECT beyond{std::max(asked.left, LONG(imageWidth_)), asked.top, asked.right,
                          asked.bottom};
        FillRect(dc, &beyond, black);
    }
    if (asked.bottom > imageHeight_) {
        const RECT beyond{asked.left, std::max(asked.top, LONG(imageHeight_)), asked.right,
                          asked.bottom};
        FillRect(dc, &beyond, black);
    }
    EndPaint(hwnd_, &paint);
}

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(creation->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // The message numbers are the Windows ones; lparam keeps its low 32 bits as Windows gives.
    const auto param = static_cast<intptr_t>(static_cast<uint32_t>(lparam));
    switch (message) {
    case drainMessage:
        drainPosted_.store(false);
        drain();
        return 0;
    case placeMessage:
        applyPlacement();
        return 0;
    case WM_TIMER:
        switch (wparam) {
        case presentTimer:
            present();
            return 0;
        case loopTimer:
            KillTimer(hwnd_, loopTimer);
            drain();
            return 0;
        case destroyTimer:
            KillTimer(hwnd_, destroyTimer);
            destroyWindow();
            return 0;
        case parentTimer:
            if (IsWindow(parent_) == 0) {
                KillTimer(hwnd_, parentTimer);
                postMessage(msgEndSession, 1, 0); // the host window has gone
            } else {
                RECT host;
                RECT own;
                if (GetClientRect(parent_, &host) != 0 && GetClientRect(hwnd_, &own) != 0 &&
                    (widthOf(host) != widthOf(own) || heightOf(host) != heightOf(own))) {
                    SetWindowPos(hwnd_, nullptr, 0, 0, widthOf(host), heightOf(host),
                                 SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            return 0;
        default:
            return 0;
        }
    case WM_PAINT:
        paintFromImage();
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) {
            followSize(LOWORD(lparam), HIWORD(lparam));
        }
        noteWindowGeometry();
        return 0;
    case WM_MOVE:
        noteWindowGeometry();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT && reinterpret_cast<HWND>(wparam) == hwnd_ &&
            sendMessage(msgSetCursor, wparam, param) != 0) {
            return TRUE;
        }
        return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_KEYDOWN:
    case WM_KEYUP:
        sendMessage(message, wparam, param);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Alt and its combinations are keys to the procedure too; Alt+F4 still closes.
        sendMessage(message == WM_SYSKEYDOWN ? msgKeyDown : msgKeyUp, wparam, param);
        return DefWindowProcW(hwnd_, message, wparam, lparam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        sendMessage(message, 0, param);
        return 0;
    case WM_ACTIVATEAPP:
        sendMessage(msgActivateApp, wparam != 0 ? 1 : 0, 0);
        return 0;
    case WM_DROPFILES:
        dropFiles(wparam);
        return 0;
    case WM_ENDSESSION:
        // The session ends: the process may go as soon as this returns, so everything is done
        // now (the procedure saves where saving is allowed and stops its World).
        if (wparam != 0) {
            sendMessage(msgEndSession, 1, 0);
        }
        return 0;
    case WM_CLOSE:
        // The window goes only when its procedure lets it (msgClose's default takes it down).
        sendMessage(msgClose, 0, 0);
        return 0;
    case WM_DESTROY: {
        gone_.store(true);
        if (tip_ != nullptr) {
            DestroyWindow(tip_);
            tip_ = nullptr;
        }
        KillTimer(hwnd_, presentTimer);
        KillTimer(hwnd_, loopTimer);
        KillTimer(hwnd_, parentTimer);
        KillTimer(hwnd_, destroyTimer);
        if (!destroyed()) {
            destroy(); // taken down from outside: the host window of a preview has gone
        }
        // Nothing more is posted to the HWND: the quit request the procedure left ends the loop.
        Work work;
        for (Taken taken = takeWork(work); taken != Taken::Nothing; taken = takeWork(work)) {
            if (taken == Taken::Quit) {
                PostQuitMessage(static_cast<int>(work.wparam));
                break;
            }
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
}

} // namespace platform::win32

} // namespace quorvane
