#pragma once
// The Windows backend of platform/window: the message window (MessageWindow.h) shown in a real
// HWND with its own window procedure. The message window keeps the queue, the timers, what needs
// painting, the placement and the framebuffer; this class runs its loop inside the thread's
// Windows message loop, turns the HWND's messages into the window's messages (Window.h) and
// presents the framebuffer.
//
// The portable message numbers are the Windows ones, so translating is mostly passing on: keys
// with their virtual-key code and the lparam Windows gives, mouse messages with x | y << 16 in
// client pixels, set cursor over the client area, WM_ACTIVATEAPP, WM_CLOSE, and WM_DROPFILES
// (DragAcceptFiles) as msgDropFiles with the files' paths and the drop point. All are sent at
// once on the window's thread.
//
// The loop: wakeLoop, from any thread, posts one private message; its handler takes one turn of
// the message window's work (drainTurn: a batch, one paint at most), then arms a Windows timer
// for the next due timer of the message window. Work left after a full turn is taken on the next
// posted message, or, while input is waiting, on a short timer, so that a busy queue never
// starves the user's input. The quit request posts WM_QUIT with its code, which ends run() and
// any modal loop on the way. Because all of it goes through posted messages and WM_TIMER, the
// window keeps working while a menu or a dialog runs its own modal loop over it.
//
// The tip (showToolTip, a paused world's biot beside the pointer) is the common controls'
// tooltip, tracked at the place the procedure gives and holding the lines of its text.
//
// Presenting: every 16 ms (about the display's refresh) the changed tiles of the framebuffer are
// copied into a 32-bit top-down image of the window's own, under the framebuffer's short lock,
// and then drawn to the window with StretchDIBits at one pixel per pixel, without the lock.
// WM_PAINT (the window uncovered) draws the same image. The framebuffer's pixels 0x00RRGGBB are
// already what a 32-bit DIB holds, so the copy is the presenter's plain row copy.

#include "platform/window/MessageWindow.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

class Win32Window final : public window::MessageWindow {
public:
    enum class Kind {
        Normal,     // a window to watch, with a caption: accepts a saved placement
        FullScreen, // a topmost popup over the virtual screen: keeps the placement offered
        Embedded,   // a child of another program's window: keeps the placement offered
    };

    static constexpr uint32_t presentPeriodMs = 16; // about the display's refresh

    // Makes the HWND (hidden) at the area given in screen pixels, or, for Embedded, in the
    // parent's client pixels. valid() tells whether Windows made it.
    Win32Window(window::WindowProc procedure, Kind kind, const RECT& area, HWND parent = nullptr);
    ~Win32Window() override;

    [[nodiscard]] bool valid() const { return hwnd_ != nullptr; }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    [[nodiscard]] Kind kind() const { return kind_; }

    // Sends msgCreate to the procedure; returns its result.
    intptr_t create();
    // Shows the window with the show command and asks for the first paint, whose background
    // erase starts the World.
    void show(int showCommand);
    // Sends msgDestroy to the procedure once, then takes the HWND down. While a menu or a dialog
    // is open over the window, those are closed first and the window goes a moment later, once
    // their modal loops have returned.
    void destroyWindow();

    // Runs the thread's message loop until the quit message; returns its code.
    int run();

    // Copies what changed into the image and draws it; the present timer calls it.
    void present();

    // The Win32Window of a window, or null.
    [[nodiscard]] static Win32Window* of(window::Window* window);

    // Window: the tip beside a client point, and away again.
    void showToolTip(int32_t x, int32_t y, std::string_view text) override;
    void hideToolTip() override;
    // The tooltip window once a tip has been shown; null before.
    [[nodiscard]] HWND toolTipWindow() const { return tip_; }
    // Window: files from the shell (Explorer) dropped on the window arrive as msgDropFiles.
    void acceptFileDrops(bool accept) override;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void dropFiles(WPARAM drop); // an HDROP

    void wakeLoop() override;
    void placeSurface(const gdi::PixelRect& device) override;
    void drain();
    void scheduleTimer();
    // The image's pixels at the rectangles onto the window's device context.
    void draw(HDC dc, const gdi::PixelRect* rects, int32_t count);
    void paintFromImage();
    void noteWindowGeometry();
    void applyPlacement();
    // True while a menu or a dialog owned by the window is open; asks them to close.
    bool closeModalLoops();

    const Kind kind_;
    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;

    // The presented image: user-interface thread only.
    std::vector<uint32_t> image_;
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
    bool presentWhole_ = true;

    HWND tip_ = nullptr; // the tooltip: user-interface thread only

    std::atomic<bool> drainPosted_{false};
    std::atomic<bool> gone_{false}; // the HWND has been destroyed: nothing more is posted to it

    std::mutex placeMutex_; // pendingPlace_
    bool placePending_ = false;
    gdi::PixelRect pendingPlace_;
};

} // namespace platform::win32

} // namespace quorvane
