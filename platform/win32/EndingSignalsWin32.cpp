#include "platform/system/EndingSignals.h"

#include <csignal>
#include <windows.h>

namespace quorvane {

namespace platform::system {

namespace {

volatile LONG arrived = 0;
// The console is closed: the system ends the program once the handler returns, so the handler
// gives the run this long to reach its frame boundary and save.
constexpr DWORD closeGraceMs = 3000;

BOOL WINAPI onConsoleEvent(DWORD event) {
    LONG signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
        signal = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal = SIGTERM;
        break;
    default:
        return FALSE;
    }
    // A second request ends the program at once, as it would have without us.
    if (InterlockedCompareExchange(&arrived, signal, 0) != 0) {
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(closeGraceMs);
    }
    return TRUE;
}

} // namespace

bool catchEndingSignals() {
    InterlockedExchange(&arrived, 0);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

bool endingSignalArrived() {
    return InterlockedCompareExchange(&arrived, 0, 0) != 0;
}

int endingSignal() {
    return static_cast<int>(InterlockedCompareExchange(&arrived, 0, 0));
}

} // namespace platform::system

} // namespace quorvane
