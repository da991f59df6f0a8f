#pragma once
// Our stand-in for the Windows screen-saver library: the procedure it gives the
// saver window, its default screen-saver processing, and the few platform calls the program's
// window procedure makes (cursors, the popup menu, client-to-screen conversion, the platform
// family). The platform-specific work is done by the installed SaverHost.
//
// Every message of the saver window goes through saverWindowProc to the program's procedure,
// which passes what it does not consume to defaultSaverProc. How the saver is hosted decides
// what ends it:
//  - full screen: a key press, a button press, another application taking the activation, or
//    the pointer moving more than moveTolerance pixels from where it was when the saver started;
//  - preview: nothing the user does there; input and timer messages never reach the program;
//  - watch (a normal window) and hack (drawn for XScreenSaver): no input; closing the window,
//    or a signal for the hack, does.
// In every hosting the key press the program posts to itself with exitKeyCode and exitKeyParam
// ends the saver: that is how the program's own Exit command ends it.
//
// The library ends the saver once, by posting msgClose to the window; msgClose then takes the
// window down (msgDestroy reaches the program), and so does msgEndSession with wparam 1.
// Everything here runs on the user-interface thread.

#include "platform/saver/CommandLine.h"
#include "platform/saver/Menu.h"
#include "platform/saver/SaverHost.h"
#include "platform/window/Window.h"

#include <cstdint>

namespace quorvane {

namespace platform::saver {

enum class Hosting { FullScreen, Preview, Watch, Hack };
// How the saver of a mode is hosted; modes without a saver window count as a hack.
[[nodiscard]] Hosting hostingOf(Mode mode);

// Pixels the pointer may move from its place at start before a full-screen saver ends.
constexpr int32_t moveTolerance = 8;
// The key press that ends the saver in every hosting: wparam 63 with lparam 63. A key the user
// presses arrives with a repeat count of 1 in lparam, so it is never taken for this one.
constexpr uintptr_t exitKeyCode = 63;
constexpr intptr_t exitKeyParam = 63;

// Whose window the saver draws into: its own (the full-screen window, the watching window, a
// saver host's window or the root window), or one another program handed over on the command
// line (a settings program's preview). A world in a handed window is a preview: it never reads or
// writes the population file, whatever its size.
enum class WindowOwner { Saver, OtherProgram };
[[nodiscard]] WindowOwner windowOwnerOf(const CommandLine& line);

// Sets the library up for the process (tests: again for each case). host may be null: the
// platform calls then do nothing. The preview hosting's window is always another program's.
void configureSaver(Hosting hosting, SaverHost* host, window::WindowProc program,
                    WindowOwner owner = WindowOwner::Saver);
[[nodiscard]] Hosting saverHosting();
[[nodiscard]] WindowOwner saverWindowOwner();
[[nodiscard]] SaverHost* saverHost();

// The saver window's procedure.
intptr_t saverWindowProc(window::Window& window, uint32_t message, uintptr_t wparam,
                         intptr_t lparam);
// Default screen-saver processing.
intptr_t defaultSaverProc(window::Window& window, uint32_t message, uintptr_t wparam,
                          intptr_t lparam);

// Ends the saver (once): msgClose is posted to the window.
void endSaver(window::Window& window);
// True once the saver has been ended.
[[nodiscard]] bool saverEnding();

// Cursors by resource number: the null cursor when the program has no such cursor resource.
// arrowCursorId gives the platform's arrow.
[[nodiscard]] Cursor loadCursor(int32_t resourceId);
void setCursor(window::Window& window, Cursor cursor);
void hideCursor(window::Window& window);

// Tracks the popup at the screen point, owned by the window; returns when it has closed, false
// when there is no popup or no host to show it.
bool trackPopupMenu(const Menu* popup, ScreenPoint at, window::Window& owner);

[[nodiscard]] ScreenPoint clientToScreen(window::Window& window, ScreenPoint client);

// The platform family test: the Windows NT family or not.
[[nodiscard]] bool isWindowsNT();

} // namespace platform::saver

} // namespace quorvane
