// The real Windows window on the message window: what the HWND's messages become, the loop
// (posts from other threads, timers, quit), what present() puts on the screen, the placement,
// and an embedded window ending with its host; and the saver host's cursors and menu over it.
#include "platform/win32/Win32Window.h"

#include "platform/saver/Menu.h"
#include "platform/win32/Win32SaverHost.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>
// The common controls build on the types of windows.h.
#include <commctrl.h>

namespace quorvane {

namespace {

using platform::win32::Win32Window;
using namespace platform::window;

struct Received {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// What the procedure saw, and what it does on a timer and on msgDestroy.
std::vector<Received> received;
int quitOnTimerTick = 0; // the tick that posts the quit (code 7); 0: never
int ticks = 0;
bool quitOnDestroy = false;

void resetRecorder() {
    received.clear();
    quitOnTimerTick = 0;
    ticks = 0;
    quitOnDestroy = false;
}

intptr_t recordingProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == msgTimer) {
        ++ticks;
        if (ticks == quitOnTimerTick) {
            window.postMessage(msgQuit, 7, 0);
        }
    }
    if (message == msgDestroy && quitOnDestroy) {
        window.postMessage(msgQuit, 0, 0);
    }
    if (message == msgPaint) {
        const Window::Paint paint = window.beginPaint();
        window.endPaint(paint);
    }
    if (message != msgPaint && message != msgEraseBackground) {
        received.push_back({message, wparam, lparam});
    }
    return 0;
}

RECT areaOf(int32_t left, int32_t top, int32_t width, int32_t height) {
    return {left, top, left + width, top + height};
}

TEST(Win32Window, TheWindowsMessagesBecomeTheSystemsWithTheirParameters) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::Normal, areaOf(0, 0, 200, 100));
    ASSERT_TRUE(window.valid());
    HWND hwnd = window.hwnd();
    struct Case {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        uint32_t expected;
        uintptr_t expectedW;
        intptr_t expectedL;
    };
    const Case cases[] = {
        {WM_KEYDOWN, 'A', 0x001E0001, msgKeyDown, 'A', 0x001E0001},
        {WM_KEYUP, VK_ESCAPE, LPARAM(0xC0010001u), msgKeyUp, VK_ESCAPE, intptr_t(0xC0010001u)},
        {WM_MOUSEMOVE, 0, MAKELPARAM(12, 34), msgMouseMove, 0, pointParam(12, 34)},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(199, 99), msgLeftButtonDown, 0,
         pointParam(199, 99)},
        {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2), msgRightButtonDown, 0, pointParam(1, 2)},
        {WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(3, 4), msgMiddleButtonDown, 0, pointParam(3, 4)},
        {WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), msgSetCursor,
         uintptr_t(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
        {WM_ACTIVATEAPP, FALSE, 0, msgActivateApp, 0, 0},
        {WM_CLOSE, 0, 0, msgClose, 0, 0},
    };
    for (const Case& c : cases) {
        received.clear();
        SendMessageA(hwnd, c.message, c.wparam, c.lparam);
        ASSERT_EQ(received.size(), 1u) << c.message;
        EXPECT_EQ(received[0].message, c.expected) << c.message;
        EXPECT_EQ(received[0].wparam, c.expectedW) << c.message;
        EXPECT_EQ(received[0].lparam, c.expectedL) << c.message;
    }
    // Over the caption the cursor is the platform's: the procedure is not asked.
    received.clear();
    SendMessageA(hwnd, WM_SETCURSOR, WPARAM(hwnd), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
    EXPECT_TRUE(received.empty());
    // Closing is the procedure's to allow: the window is still there.
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST(Win32Window, TheLoopTakesPostsFromOtherThreadsAndTimersAndEndsWithTheQuitCode) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::Normal, areaOf(0, 0, 64, 64));
    ASSERT_TRUE(window.valid());
    window.create();
    quitOnTimerTick = 3;
    ASSERT_TRUE(window.setTimer(5, 20));
    std::thread poster([&window] {
        for (uint32_t i = 0; i < 100; ++i) {
            window.postMessage(0x8000 + i, i, 0);
        }
    });
    poster.join();
    EXPECT_EQ(window.run(), 7);
    EXPECT_EQ(ticks, 3);
    std::vector<uint32_t> posted;
    for (const Received& r : received) {
        if (r.message >= 0x8000) {
            posted.push_back(r.message - 0x8000);
        }
    }
    ASSERT_EQ(posted.size(), 100u) << "every post arrives, in order";
    for (uint32_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i], i);
    }
}

// What the window shows at a client point, as a 0x00RRGGBB pixel.
uint32_t shownPixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

TEST(Win32Window, PresentShowsTheFramebufferPixelForPixel) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::FullScreen, areaOf(0, 0, 160, 120));
    ASSERT_TRUE(window.valid());
    window.create();
    window.show(SW_SHOWNOACTIVATE);
    HWND hwnd = window.hwnd();
    // A red line and a white block in the framebuffer, drawn as the simulation draws.
    platform::gdi::DeviceContext* dc = window.getDC();
    platform::gdi::Pen* red = platform::gdi::createPen({255, 0, 0});
    platform::gdi::Pen* old = dc->selectPen(red);
    dc->moveTo(10, 100);
    dc->lineTo(150, 100);
    dc->selectPen(old);
    platform::gdi::deletePen(red);
    dc->fillRect({40, 20, 60, 30}, platform::gdi::StockBrush::White);
    window.releaseDC(dc);
    window.present();
    EXPECT_EQ(shownPixel(hwnd, 10, 100), 0xFF0000u);
    EXPECT_EQ(shownPixel(hwnd, 149, 100), 0xFF0000u);
    EXPECT_EQ(shownPixel(hwnd, 40, 20), 0xFFFFFFu);
    EXPECT_EQ(shownPixel(hwnd, 59, 29), 0xFFFFFFu);
    EXPECT_EQ(shownPixel(hwnd, 60, 30), 0u);
    EXPECT_EQ(shownPixel(hwnd, 5, 5), 0u);
    // Only what changed is presented again, and an uncovered window is painted from the image.
    dc = window.getDC();
    dc->fillRect({0, 0, 8, 8}, platform::gdi::StockBrush::White);
    window.releaseDC(dc);
    window.present();
    EXPECT_EQ(shownPixel(hwnd, 7, 7), 0xFFFFFFu);
    EXPECT_EQ(shownPixel(hwnd, 10, 100), 0xFF0000u);
    window.destroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Win32Window, APlacementFromAnotherThreadMovesTheClientArea) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::Normal, areaOf(0, 0, 300, 200));
    ASSERT_TRUE(window.valid());
    window.create();
    WindowPlacement placement;
    placement.normalLeft = 50;
    placement.normalTop = 60;
    placement.normalRight = 50 + 240;
    placement.normalBottom = 60 + 180;
    bool accepted = false;
    std::thread([&] { accepted = window.setPlacement(placement); }).join();
    ASSERT_TRUE(accepted);
    // The framebuffer has the new size at once; the HWND follows on its own thread's turn.
    EXPECT_EQ(window.clientRect().right, 240);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
    RECT client{};
    GetClientRect(window.hwnd(), &client);
    POINT origin{0, 0};
    ClientToScreen(window.hwnd(), &origin);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 180);
    EXPECT_EQ(origin.x, 50);
    EXPECT_EQ(origin.y, 60);
    WindowPlacement back;
    ASSERT_TRUE(window.getPlacement(back));
    EXPECT_EQ(back.normalLeft, 50);
    EXPECT_EQ(back.normalBottom, 240);
    // A placement off every screen is refused.
    placement.normalLeft = -100000;
    placement.normalRight = -100000 + 240;
    EXPECT_FALSE(window.setPlacement(placement));
}

TEST(Win32Window, AnEmbeddedWindowFillsItsHostAndEndsWhenTheHostGoes) {
    resetRecorder();
    HWND host = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 120, 90, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    RECT area{};
    GetClientRect(host, &area);
    Win32Window window(recordingProc, Win32Window::Kind::Embedded, area, host);
    ASSERT_TRUE(window.valid());
    EXPECT_EQ(GetParent(window.hwnd()), host);
    EXPECT_EQ(window.clientRect().right, 120);
    EXPECT_EQ(window.clientRect().bottom, 90);
    quitOnDestroy = true;
    window.create();
    window.show(SW_SHOWNOACTIVATE);
    DestroyWindow(host);
    EXPECT_EQ(window.run(), 0);
    EXPECT_TRUE(window.destroyed());
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().message, msgDestroy);
}

// A paused world's biot, described beside the pointer: the common controls' tooltip with every
// line of the text, until it is hidden.
TEST(Win32Window, TheTipIsATooltipBesideThePointWithEveryLine) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::Normal, areaOf(0, 0, 320, 240));
    ASSERT_TRUE(window.valid());
    window.create();
    window.show(SW_SHOWNORMAL);
    EXPECT_EQ(window.toolTipWindow(), nullptr);
    window.hideToolTip(); // nothing shown yet: nothing to do

    window.showToolTip(40, 30, "Biot 17, child of 3\nAge 120 of 9000");
    HWND tip = window.toolTipWindow();
    ASSERT_NE(tip, nullptr);
    wchar_t name[32] = {};
    GetClassNameW(tip, name, 32);
    EXPECT_STREQ(name, TOOLTIPS_CLASSW);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(GetWindow(tip, GW_OWNER), window.hwnd());
    wchar_t text[128] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window.hwnd();
    tool.uId = 1;
    tool.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Biot 17, child of 3\r\nAge 120 of 9000");
    RECT place;
    GetWindowRect(tip, &place);
    POINT at{40, 30};
    ClientToScreen(window.hwnd(), &at);
    EXPECT_GT(place.left, at.x) << "beside the pointer, clear of its cursor";
    EXPECT_GT(place.top, at.y);
    RECT oneLine;
    window.showToolTip(40, 30, "Biot 17, child of 3");
    GetWindowRect(tip, &oneLine);
    EXPECT_GT(place.bottom - place.top, oneLine.bottom - oneLine.top) << "two lines are taller";

    window.hideToolTip();
    EXPECT_FALSE(IsWindowVisible(tip));
    window.destroyWindow();
    EXPECT_FALSE(IsWindow(tip)) << "the tip goes with its window";
}

TEST(Win32SaverHost, CursorsAreTheModulesAndTheMenusChoiceComesAsACommand) {
    resetRecorder();
    Win32Window window(recordingProc, Win32Window::Kind::Normal, areaOf(0, 0, 200, 200));
    ASSERT_TRUE(window.valid());
    window.create();
    window.show(SW_SHOWNORMAL);
    platform::win32::Win32SaverHost host;
    host.setCursor(window, platform::saver::Cursor{121});
    EXPECT_EQ(GetCursor(), LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(121)));
    host.setCursor(window, platform::saver::Cursor{});
    EXPECT_EQ(GetCursor(), nullptr);

    POINT origin{0, 0};
    ClientToScreen(window.hwnd(), &origin);
    const platform::saver::ScreenPoint at = host.clientToScreen(window, {10, 20});
    EXPECT_EQ(at.x, origin.x + 10);
    EXPECT_EQ(at.y, origin.y + 20);

    platform::saver::Menu* bar = platform::saver::loadMenu(platform::saver::saverMenuId);
    ASSERT_NE(bar, nullptr);
    // Down, Down, Enter: past the separator to "&World Status".
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        PostMessageA(window.hwnd(), WM_KEYDOWN, key, 0);
    }
    host.trackPopupMenu(*bar->subMenu(0), at, window);
    platform::saver::destroyMenu(bar);
    window.postMessage(msgQuit, 0, 0);
    EXPECT_EQ(window.run(), 0);
    bool chosen = false;
    for (const Received& r : received) {
        chosen = chosen || (r.message == msgCommand && r.wparam == 40019);
    }
    EXPECT_TRUE(chosen) << "the chosen command is posted to the window";
}

} // namespace

} // namespace quorvane
