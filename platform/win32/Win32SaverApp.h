#pragma once
// The program's Windows front end: the saver window in the full-screen, preview and watching
// modes, as the platform's screen-saver library has them, and the password mode. main() calls
// these.
//
// The window of each mode:
//  - full screen (/s): a topmost popup over the whole virtual screen (every monitor), the cursor
//    hidden; it ends on a key, a click, a mouse move or the loss of activation, as the saver
//    library decides;
//  - preview (/p <hwnd>): a child window inside the given window, sized to its client area and
//    following it; silent; it ends when that window goes;
//  - watching (--window [WxH]): a normal window with a caption, 1024 x 768 unless the work area
//    is smaller, taking the placement the population file saved.
// The sound cues play through the multimedia library, except in the preview. The right-click
// menu and the dialogs its commands open are the system's own, owned by the saver's window.

#include "platform/saver/CommandLine.h"
#include "platform/window/Window.h"

namespace quorvane {

namespace platform::win32 {

// Runs the mode's saver window with the program's window procedure until it ends; the exit code.
int runSaverWindow(const saver::CommandLine& line, window::WindowProc program);

// The password mode (/a): the platform's own password-change dialog for screen savers, where the
// platform has one (the Windows 95 family); on the Windows NT family the saver's password is
// the user's logon password, which the saver does not change, and nothing is shown.
int changePassword(const saver::CommandLine& line);

} // namespace platform::win32

} // namespace quorvane
