// A stand-in for the display settings' preview: a small window of its own with the saver started
// inside it as "<saver> /p <hwnd>", as the settings program does. It prints
//   ready <left> <top> <width> <height>
// (the preview's place on the screen) once the saver's child window is there, keeps the window
// for holdMs, then destroys it and waits for the saver to end by itself.
// Exit code 0 when the saver made its window inside this one (as its child, sized to the client
// area) and ended with code 0 within the time once this window went; 1 otherwise, with why.
// Usage: preview-host <saver> [holdMs]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace quorvane {

namespace {

constexpr int previewLeft = 64; // the preview's client area on the screen, in pixels
constexpr int previewTop = 64;
constexpr int previewWidth = 320;
constexpr int previewHeight = 240;
constexpr DWORD appearMs = 30000; // the saver's window must be there by then
constexpr DWORD endMs = 10000;    // and the saver gone this long after the host window

// Runs the thread's messages (the saver's child sends its parent notifications) for at most ms,
// or until the handle is signalled; true when it was.
bool pumpFor(DWORD ms, HANDLE handle = nullptr) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) {
            return false;
        }
        const DWORD count = handle != nullptr ? 1 : 0;
        if (MsgWaitForMultipleObjects(count, &handle, FALSE, ms - spent, QS_ALLINPUT) ==
                WAIT_OBJECT_0 &&
            count == 1) {
            return true;
        }
    }
}

int fail(const char* text) {
    std::fprintf(stderr, "preview-host: %s\n", text);
    return 1;
}

} // namespace

} // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
    if (argc < 2) {
        return fail("usage: preview-host <saver> [holdMs]");
    }
    const DWORD holdMs = argc > 2 ? DWORD(std::atoi(argv[2])) : 3000;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = "QuorvanePreviewHost";
    RegisterClassA(&windowClass);
    HWND host = CreateWindowExA(0, windowClass.lpszClassName, "Preview",
                                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, previewLeft, previewTop,
                                previewWidth, previewHeight, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    if (host == nullptr) {
        return fail("cannot make the preview window");
    }
    std::string command =
        "\"" + std::string(argv[1]) + "\" /p " + std::to_string(reinterpret_cast<uintptr_t>(host));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return fail("cannot start the saver");
    }
    CloseHandle(process.hThread);

    HWND child = nullptr;
    const DWORD start = GetTickCount();
    while (child == nullptr && GetTickCount() - start < appearMs) {
        if (pumpFor(50, process.hProcess)) {
            return fail("the saver ended before its window was there");
        }
        child = FindWindowExA(host, nullptr, nullptr, nullptr);
    }
    if (child == nullptr) {
        TerminateProcess(process.hProcess, 1);
        return fail("no saver window appeared inside the preview window");
    }
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    RECT area{};
    GetClientRect(child, &area);
    if (owner != process.dwProcessId || area.right != previewWidth ||
        area.bottom != previewHeight) {
        TerminateProcess(process.hProcess, 1);
        return fail("the window inside the preview is not the saver's, or not its size");
    }
    std::printf("ready %d %d %d %d\n", previewLeft, previewTop, previewWidth, previewHeight);
    std::fflush(stdout);
    if (pumpFor(holdMs, process.hProcess)) {
        return fail("the saver ended while its preview window was still there");
    }

    DestroyWindow(host);
    const DWORD gone = GetTickCount();
    if (!pumpFor(endMs, process.hProcess)) {
        TerminateProcess(process.hProcess, 1);
        return fail("the saver did not end when its preview window went");
    }
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    std::printf("ended %lu after %lu ms\n", static_cast<unsigned long>(code),
                static_cast<unsigned long>(GetTickCount() - gone));
    return code == 0 ? 0 : fail("the saver ended with an error");
}
