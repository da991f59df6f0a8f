#pragma once
// The program's Qt front end: the saver window in the full-screen, preview, watching-window and
// XScreenSaver modes, and the configuration dialog. main() calls these; the header names no Qt
// type, so main stays free of Qt.
//
// The window of each mode:
//  - full screen (/s): a frameless topmost window over the primary screen, the cursor hidden;
//    on several monitors one window over all of them (out of the window manager's hands, with
//    the keyboard grabbed), so one world spans the desktop;
//  - preview (/p <id>) and hack (-window-id <id>, or -root with XSCREENSAVER_WINDOW set): a
//    child window inside the given X11 window, following its size; when that window goes, the
//    program ends;
//  - hack on the real root (-root without a saver host): drawn into the root window itself, the
//    desktop's background under every other window (QtRootWindow);
//  - watching (--window [WxH]): a normal resizable window, 1024 x 768 unless the screen is
//    smaller.
// The embedded modes need an X11 window id, so they run on the xcb platform (through XWayland
// in a Wayland session). SIGTERM, SIGINT and SIGHUP end every mode cleanly, saving the
// population where saving is allowed; so does the display going away.

#include "platform/saver/CommandLine.h"
#include "platform/window/Window.h"

#include <string>

namespace quorvane {

namespace platform::qt {

// Why no window can be shown (no display at all), or empty when one can.
[[nodiscard]] std::string missingDisplay(const saver::CommandLine& line);

// Runs the mode's saver window with the program's window procedure until it ends; the exit code.
int runSaverWindow(int argc, char** argv, const saver::CommandLine& line,
                   window::WindowProc program);

// Runs body with a Qt application and the Qt dialogs and message boxes; body's result.
int runWithQtDialogs(int argc, char** argv, int (*body)());

} // namespace platform::qt

} // namespace quorvane
