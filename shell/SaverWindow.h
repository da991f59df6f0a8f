#pragma once
// The saver window's procedure: the home of the simulation. It creates the World on the first
// background erase, repaints it, keeps the cursor visible only while the mouse is in use, lets
// the user feed or punish biots and open the right-click menu, saves the population when the
// user ends the saver, and takes everything down when the window is destroyed. Everything it
// does not consume goes to the screen-saver library's default processing.

#include "platform/saver/SaverHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::window {
class Window;
}
class World;

// The shell's state, one per process, touched only on the user-interface thread.
struct ShellState {
    std::unique_ptr<World> theWorld;
    int32_t cursorCountdown = 0; // the cursor is shown while this is above 0
    platform::saver::Cursor currentCursor;
    int32_t feedMode = 0; // 0: a left click punishes the nearest biot; 1: it feeds it
    int32_t menuOpen = 0;
    int32_t isWindowsNT = 0;
    int32_t ntSaveTicks = 0;  // timer ticks since the last periodic save (NT family only)
    int32_t toolTipShown = 0; // a paused world's biot is described beside the pointer
    // The watching window's biot files: where the pointer last was, and where the menu was
    // opened (the biot a save takes), whether Ctrl is held, and the folder the last biot file
    // was saved in (the next save's dialog starts there).
    int32_t pointerX = -1;
    int32_t pointerY = -1;
    int32_t menuX = -1;
    int32_t menuY = -1;
    int32_t controlDown = 0;
    std::string biotFolder;
    // The file and reason of the last save, when it failed; empty once one works. It is said
    // once, and the program then ends with code 1.
    std::string saveProblem;
};

[[nodiscard]] ShellState& shellState();

// Resources and timing of the saver window.
constexpr uint32_t saverTimerId = 275;
constexpr uint32_t saverTimerPeriodMs = 10000;
constexpr int32_t punishCursorId = 112;
constexpr int32_t feedCursorId = 121;
constexpr int32_t cursorShowTime = 20;  // countdown units: two timer ticks
constexpr int32_t cursorTickStep = 10;  // what one timer tick takes off the countdown
constexpr int32_t ntSaveInterval = 120; // ticks above which the next one saves (every 122nd)

// The window procedure (the library's ScreenSaverProc hook).
// The settings dialog with this process's links: its own World's links and the "&Network..."
// button's network settings dialog. The saver's "&Change Settings..." and the configure mode.
int32_t runSettingsWithLinks(platform::window::Window* owner, World* world);

intptr_t screenSaverProc(platform::window::Window& window, uint32_t message, uintptr_t wparam,
                         intptr_t lparam);

// True when the population may be saved: a World runs, it is not stopping, and it is not a
// preview.
[[nodiscard]] bool shellMaySave();

// The biot files given with --window --add-biot: their biots are added to the watching window's
// first World, before its first frame; a file that cannot be added is said in a message box.
void setStartBiotFiles(std::vector<std::string> paths);

// The menu item and key of the watching window that save the paused biot under the pointer.
inline constexpr const char* saveBiotItemText = "Sa&ve Biot...\tCtrl+S";
inline constexpr uintptr_t saveBiotKey = 'S';
inline constexpr uintptr_t controlKey = 0x11;

} // namespace quorvane
