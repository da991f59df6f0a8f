#include "platform/win32/Win32SaverApp.h"

#include "platform/dialog/Dialog.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/sound/Sound.h"
#include "platform/win32/DialogWin32.h"
#include "platform/win32/FileDialogWin32.h"
#include "platform/win32/MessageBoxWin32.h"
#include "platform/win32/SoundWinmm.h"
#include "platform/win32/Win32SaverHost.h"
#include "platform/win32/Win32Window.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <windows.h>

namespace quorvane {

namespace platform::win32 {

using saver::CommandLine;
using saver::Mode;

namespace {

constexpr LONG defaultWidth = 1024; // the watching window, in pixels
constexpr LONG defaultHeight = 768;
constexpr double screenShare = 0.9; // of the work area the default window may take

RECT virtualScreen() {
    const LONG left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const LONG top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// The watching window's client area: the size asked for, or the default scaled into the work
// area.
RECT watchingArea(const CommandLine& line) {
    if (line.width > 0 && line.height > 0) {
        return {0, 0, line.width, line.height};
    }
    RECT work{0, 0, defaultWidth, defaultHeight};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const double roomWidth = (work.right - work.left) * screenShare;
    const double roomHeight = (work.bottom - work.top) * screenShare;
    const double scale = std::min({1.0, roomWidth / defaultWidth, roomHeight / defaultHeight});
    return {0, 0, std::max(LONG(defaultWidth * scale), LONG(1)),
            std::max(LONG(defaultHeight * scale), LONG(1))};
}

bool hasHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The program belongs to the graphical subsystem, so Windows opens no console beside the saver,
// and it starts without one. Started from a command prompt for a text mode (--headless, --help,
// an error in the arguments) it writes to that prompt's console, unless its output was
// redirected.
struct ParentConsole {
    ParentConsole() {
        const bool out = hasHandle(STD_OUTPUT_HANDLE);
        const bool err = hasHandle(STD_ERROR_HANDLE);
        if ((out && err) || AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
            return;
        }
        if (!out) {
            (void)std::freopen("CONOUT$", "w", stdout);
        }
        if (!err) {
            (void)std::freopen("CONOUT$", "w", stderr);
        }
    }
};
const ParentConsole parentConsole;

// The HWND of a program window, the owner of the dialogs and message boxes opened for it.
HWND windowOf(window::Window* window) {
    Win32Window* win = Win32Window::of(window);
    return win != nullptr ? win->hwnd() : nullptr;
}

int fail(const char* text) {
    std::fprintf(stderr, "Quor31: %s\n", text);
    return 1;
}

} // namespace

int runSaverWindow(const CommandLine& line, window::WindowProc program) {
    // One world unit is one pixel of the screen: Windows must not scale the window's picture.
    // The manifest says so before anything runs; the call covers a program started without it.
    SetProcessDPIAware();
    Win32Window::Kind kind = Win32Window::Kind::FullScreen;
    RECT area = virtualScreen();
    HWND parent = nullptr;
    switch (line.mode) {
    case Mode::FullScreen:
        break;
    case Mode::Preview:
        kind = Win32Window::Kind::Embedded;
        parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(line.windowId));
        if (IsWindow(parent) == 0 || GetClientRect(parent, &area) == 0) {
            std::fprintf(stderr, "Quor31: there is no window %llu to draw into\n",
                         static_cast<unsigned long long>(line.windowId));
            return 1;
        }
        break;
    case Mode::Window:
        kind = Win32Window::Kind::Normal;
        area = watchingArea(line);
        break;
    case Mode::XScreenSaver:
    case Mode::Configure:
    case Mode::Password:
    case Mode::Headless:
    case Mode::Help:
        return fail("this mode has no saver window");
    }

    auto window = std::make_unique<Win32Window>(saver::saverWindowProc, kind, area, parent);
    if (!window->valid()) {
        return fail("Windows refused to make the saver window");
    }
    if (line.mode == Mode::Window && line.width > 0) {
        window->keepGivenSize();
    }
    // The preview is always silent: it never opens the audio device.
    const bool sound = line.mode != Mode::Preview;
    if (sound) {
        sound::installSoundPlayer(sound::makeWinmmSoundPlayer());
    }
    // The menu's commands open the system's own dialogs and message boxes over the window.
    std::unique_ptr<dialog::DialogBackend> previousDialogs = dialog::installDialogBackend(
        std::make_unique<Win32DialogBackend>(window->hwnd(), windowOf));
    window::installMessageBoxBackend(std::make_unique<Win32MessageBoxBackend>(windowOf));
    std::unique_ptr<window::FileDialogBackend> previousFileDialog =
        window::installFileDialogBackend(std::make_unique<Win32FileDialogBackend>(windowOf));
    Win32SaverHost host;
    saver::configureSaver(saver::hostingOf(line.mode), &host, program);

    window->create();
    window->show(kind == Win32Window::Kind::Normal ? SW_SHOWNORMAL : SW_SHOW);
    const int code = window->run();
    // The loop may end without the window going (a quit posted by a dialog): take it down now.
    window->destroyWindow();
    saver::configureSaver(saver::hostingOf(line.mode), nullptr, nullptr);
    window::installMessageBoxBackend(nullptr);
    (void)window::installFileDialogBackend(std::move(previousFileDialog));
    dialog::installDialogBackend(std::move(previousDialogs));
    window.reset();
    if (sound) {
        sound::installSoundPlayer(nullptr);
    }
    return code;
}

int changePassword(const CommandLine& line) {
    using ChangePassword = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    HMODULE library = LoadLibraryW(L"mpr.dll");
    if (library == nullptr) {
        return 0;
    }
    // Only the Windows 95 family's mpr.dll has it; elsewhere there is nothing to change.
    auto change = reinterpret_cast<ChangePassword>(
        reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA")));
    if (change != nullptr) {
        HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(line.windowId));
        change("SCRSAVE", IsWindow(owner) != 0 ? owner : nullptr, 0, nullptr);
    }
    FreeLibrary(library);
    return 0;
}

} // namespace platform::win32

} // namespace quorvane
