// The saver window's procedure. Every message is offered to the link manager first (it takes
// the socket notifications); the rest is the table below. Input that ends the saver is passed on
// to the library's default processing after the population has been saved, so the library ends
// the saver only once the population is safe.
#include "shell/SaverWindow.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "platform/saver/Menu.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/saver/SaverResources.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/threads/Threads.h"
#include "platform/window/FileDialog.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "settings/SettingsDialog.h"
#include "settings/StartDialog.h"
#include "shell/SharedBiots.h"
#include "shell/WorldStartup.h"
#include "world/BiotDescription.h"
#include "world/BiotFile.h"
#include "world/PeriodSeries.h"
#include "world/World.h"

#include <cstdio>
#include <utility>

namespace quorvane {

namespace {

using namespace platform::window;
namespace saver = platform::saver;

constexpr const char* programCaption = "Quorvane 3.14";
constexpr int32_t startAsSettingSays = 2;
constexpr int32_t startWithNewPopulation = 1;
constexpr int32_t actionPunish = 0;
constexpr int32_t actionFeed = 2;
constexpr intptr_t keyWasDownBit = intptr_t(1) << 30; // lparam of a key: an auto-repeat

int32_t lowWord(intptr_t lparam) {
    return static_cast<int32_t>(static_cast<uint32_t>(lparam) & 0xFFFF);
}

int32_t highWord(intptr_t lparam) {
    return static_cast<int32_t>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF);
}

// Who a save is for: the person at the window (a key, "E&xit"), or the program being ended from
// outside (a signal, the display or the host window going) or keeping its world (the NT family's
// periodic save).
enum class SaveCause { Input, Outside };

// A save that fails is never silent. Where a person watches (the watching window) and asked for
// it, a message box says so; otherwise one line goes to standard error. The same problem is said
// once, and until a save works again the program's exit code says that the world was not saved.
void reportSave(Window& window, const World& world, const World::SaveReport& report,
                SaveCause cause) {
    ShellState& s = shellState();
    if (!report.keptAside.empty()) {
        std::fprintf(stderr, "%s: the damaged population file %s was kept as %s\n",
                     saver::programName(), world.populationPath.c_str(), report.keptAside.c_str());
    }
    if (report.written) {
        s.saveProblem.clear();
        return;
    }
    if (report.problem.empty()) {
        return; // nothing to save: an empty world
    }
    const std::string said = world.populationPath + ": " + report.problem;
    if (said == s.saveProblem) {
        return;
    }
    s.saveProblem = said;
    if (cause == SaveCause::Input && saver::saverHosting() == saver::Hosting::Watch) {
        (void)messageBox(&window, "The population could not be saved to " + said + ".",
                         programCaption, MessageIcon::Warning, MessageButtons::Ok);
    } else {
        std::fprintf(stderr, "%s: cannot save the population to %s\n", saver::programName(),
                     said.c_str());
    }
}

void savePopulationIfAllowed(Window& window, SaveCause cause) {
    if (shellMaySave()) {
        World& world = *shellState().theWorld;
        reportSave(window, world, world.save(), cause);
    }
}

// The display modes write the per-period series only when QUORVANE_STATS names a file. It is
// opened once per process; a new population goes on writing into it, its frames from 0 again.
void attachStats(World& world) {
    static PeriodCsvWriter writer;
    static bool opened = false;
    if (!opened) {
        opened = true;
        const std::string path = displayStatsPath();
        if (!path.empty() && !writer.open(path)) {
            std::fprintf(stderr, "%s: %s\n", platform::saver::programName(),
                         writer.error().c_str());
        }
    }
    if (writer.isOpen()) {
        world.periodSeries.setSink(PeriodCsvWriter::sink, &writer);
    }
}

void hideBiotTip(Window& window);

// A dialog, a box or a menu takes the keys while it is open, the release of Ctrl among them: the
// window no longer knows that Ctrl is held, until it is pressed again.
void forgetHeldKeys() {
    shellState().controlDown = 0;
}

std::vector<std::string>& startBiotFiles() {
    static std::vector<std::string> paths;
    return paths;
}

// The folder part of a path, for the next save's dialog.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string joined(const std::vector<std::string>& sentences) {
    std::string text;
    for (const std::string& sentence : sentences) {
        text += (text.empty() ? "" : "\n\n") + sentence;
    }
    return text;
}

// The biot files given at the start go into the first World the watching window makes, once its
// first population is there; what cannot be added is said in one box, which the window shows on
// its own thread while the world runs.
void addStartBiots(World& world) {
    std::vector<std::string> paths = std::exchange(startBiotFiles(), {});
    if (paths.empty() || saver::saverHosting() != saver::Hosting::Watch) {
        return;
    }
    BiotsToAdd read = readBiotsToAdd(paths);
    std::vector<std::string> sentences;
    for (const RefusedBiotFile& file : read.refused) {
        sentences.push_back(file.sentence());
    }
    if (!read.records.empty()) {
        shellState().biotFolder = folderOf(paths.back());
    }
    addAtFirstPopulation(world, std::move(read.records),
                         [sentences](World& made, const StartAddition& outcome) mutable {
                             if (!outcome.added) {
                                 sentences.push_back(outcome.sentence());
                             }
                             if (!sentences.empty()) {
                                 (void)messageBox(made.window, joined(sentences), programCaption,
                                                  MessageIcon::Warning, MessageButtons::Ok);
                             }
                         });
}

// Every World the saver window starts: in a window another program handed over (a settings
// program's preview) it is a preview, whatever its size, and the series goes where it is asked.
void prepareWorld(World& world) {
    world.previewWindow = saver::saverWindowOwner() == saver::WindowOwner::OtherProgram ? 1 : 0;
    attachStats(world);
    addStartBiots(world);
}

// The biot a save in the watching window takes: the paused world's biot under the point, the
// one its tip describes; its record, or an empty buffer when there is none.
void recordOfBiotUnder(World& world, int32_t x, int32_t y, ByteBuffer& record, uint32_t& id) {
    record.clear();
    if (world.paused != 1) {
        return;
    }
    const platform::threads::ScopedLock guard(world);
    if (const Biot* biot = biotUnder(world, x, y)) {
        biot->encode(record);
        id = biot->id;
    }
}

[[nodiscard]] bool biotToSaveAt(World& world, int32_t x, int32_t y) {
    if (world.paused != 1) {
        return false;
    }
    const platform::threads::ScopedLock guard(world);
    return biotUnder(world, x, y) != nullptr;
}

// Saves the paused biot under the point to a biot file the user chooses in the platform's own
// dialog. The world stays paused meanwhile, so the biot saved is the one the tip described.
void saveBiotAt(Window& window, World& world, int32_t x, int32_t y) {
    ByteBuffer record(Biot::recordSize);
    uint32_t id = 0;
    recordOfBiotUnder(world, x, y, record, id);
    if (record.size != Biot::recordSize) {
        return; // no paused biot there: nothing to save
    }
    hideBiotTip(window);
    ShellState& s = shellState();
    platform::window::SaveFileRequest request;
    request.title = "Save Biot";
    request.folder = s.biotFolder;
    request.fileName = "biot-" + std::to_string(id) + biotfile::extension;
    request.filterName = "Biot files";
    request.extension = biotfile::extension + 1;
    const std::optional<std::string> chosen = platform::window::chooseSaveFile(&window, request);
    forgetHeldKeys();
    if (!chosen) {
        return;
    }
    s.biotFolder = folderOf(*chosen);
    const std::string problem = writeBiotRecord(*chosen, record);
    if (!problem.empty()) {
        (void)messageBox(&window,
                         "The biot could not be saved to " + *chosen + ": " + problem + ".",
                         programCaption, MessageIcon::Warning, MessageButtons::Ok);
    }
}

// Files dropped on the watching window: each biot comes in at the drop point, moved inside as
// needed; the files that cannot be added are said in one box.
void addDropped(Window& window, World& world, const DroppedFiles& drop) {
    const Point at{drop.x, drop.y};
    const std::vector<RefusedBiotFile> refused = addDroppedBiots(world, drop.paths, at);
    window.invalidate(); // a paused world shows its new biot at once
    std::vector<std::string> sentences;
    for (const RefusedBiotFile& file : refused) {
        sentences.push_back(file.sentence());
    }
    if (refused.size() < drop.paths.size() && !drop.paths.empty()) {
        shellState().biotFolder = folderOf(drop.paths.back());
    }
    if (!sentences.empty()) {
        (void)messageBox(&window, joined(sentences), programCaption, MessageIcon::Warning,
                         MessageButtons::Ok);
        forgetHeldKeys();
    }
}

void hideBiotTip(Window& window) {
    ShellState& s = shellState();
    if (s.toolTipShown != 0) {
        window.hideToolTip();
        s.toolTipShown = 0;
    }
}

// While the world is paused, the biot under the pointer (the one a click would reach) is
// described beside it; off every biot, or once the world runs, the tip goes. Only reads.
void followPointer(Window& window, World* world, intptr_t lparam) {
    std::string text;
    if (world != nullptr && world->paused == 1) {
        const platform::threads::ScopedLock guard(*world);
        if (const Biot* biot = biotUnder(*world, lowWord(lparam), highWord(lparam))) {
            text = describeBiot(*biot).text();
        }
    }
    if (text.empty()) {
        hideBiotTip(window);
        return;
    }
    window.showToolTip(lowWord(lparam), highWord(lparam), text);
    shellState().toolTipShown = 1;
}

void onCreate(Window& window) {
    ShellState& s = shellState();
    platform::threads::setProcessIdlePriority();
    s.currentCursor = saver::loadCursor(punishCursorId);
    window.setTimer(saverTimerId, saverTimerPeriodMs);
    s.isWindowsNT = saver::isWindowsNT() ? 1 : 0;
    // Biot files are shared through the watching window only; the saver and the hacks take none.
    window.acceptFileDrops(saver::saverHosting() == saver::Hosting::Watch);
}

void onDestroy(Window& window) {
    hideBiotTip(window);
    window.killTimer(saverTimerId);
    stopWorld(shellState().theWorld);
    theLinkManager().stop();
    // The exit code says whether the world was saved when saving failed.
    window.postMessage(msgQuit, shellState().saveProblem.empty() ? 0 : 1, 0);
}

void onPaint(Window& window, World& world) {
    const platform::threads::ScopedLock guard(world);
    const Window::Paint paint = window.beginPaint();
    if (paint.dc != nullptr) {
        paint.dc->fillRect(paint.rect, platform::gdi::StockBrush::Black);
        world.redraw(paint.dc, paint.rect);
    }
    window.endPaint(paint);
}

void onTimer(Window& window) {
    ShellState& s = shellState();
    World* world = s.theWorld.get();
    if (world == nullptr || world->paused == 0) {
        hideBiotTip(window);
    }
    if (s.menuOpen == 1 || world == nullptr || world->preview != 0) {
        s.cursorCountdown = cursorShowTime;
    } else {
        s.cursorCountdown -= cursorTickStep;
        if (s.cursorCountdown == 0) {
            saver::hideCursor(window);
        }
    }

    if (s.isWindowsNT != 1) {
        return;
    }
    const int32_t before = s.ntSaveTicks;
    s.ntSaveTicks += 1;
    if (before <= ntSaveInterval || world == nullptr) {
        return;
    }
    // The simulation stands still while the file is written, so the saved population is one
    // frame's state.
    if (world->halted.load(std::memory_order_relaxed) == 0) {
        world->pause();
        const World::SaveReport report = world->save();
        world->resume();
        reportSave(window, *world, report, SaveCause::Outside);
    }
    s.ntSaveTicks = 0;
}

void startNewPopulation(Window& window) {
    ShellState& s = shellState();
    const settings::StartChoice choice = settings::chooseStart(&window);
    if (choice.result == 0) {
        return;
    }
    // The old World's thread draws from the shared generator; it has ended before the seed is
    // applied, so a typed seed replays the same first population.
    stopWorld(s.theWorld);
    settings::applyStartChoice(choice);
    const platform::window::WindowDC dc(window);
    startWorld(&window, s.theWorld, dc.get(), startWithNewPopulation, prepareWorld);
}

void runCommand(Window& window, uintptr_t command) {
    ShellState& s = shellState();
    World* world = s.theWorld.get();
    switch (command) {
    case saver::commandPause:
        world->togglePause();
        break;
    case saver::commandStartNew:
        startNewPopulation(window);
        break;
    case saver::commandFeedBiots:
        if (s.feedMode == 0) {
            s.currentCursor = saver::loadCursor(feedCursorId);
            s.feedMode = 1;
        } else {
            s.currentCursor = saver::loadCursor(punishCursorId);
            s.feedMode = 0;
        }
        break;
    case saver::commandChangeSettings:
        runSettingsWithLinks(&window, world);
        break;
    case saver::commandWorldStatus:
        runStatusDialog(&window, world);
        break;
    case saver::commandSaveBiot:
        if (saver::saverHosting() == saver::Hosting::Watch) {
            saveBiotAt(window, *world, s.menuX, s.menuY);
        }
        break;
    default:
        break;
    }
    forgetHeldKeys(); // the command's dialog, if any, had the keys
    if (s.theWorld == nullptr || s.theWorld->paused == 0) {
        hideBiotTip(window); // the world runs again, or a new one has begun
    }
}

void showPopupMenu(Window& window, World& world, intptr_t lparam) {
    ShellState& s = shellState();
    saver::Menu* menu = saver::loadMenu(saver::saverMenuId);
    saver::Menu* popup = menu != nullptr ? menu->subMenu(0) : nullptr;
    if (popup == nullptr) {
        saver::destroyMenu(menu);
        return;
    }
    const saver::ScreenPoint at =
        saver::clientToScreen(window, {lowWord(lparam), highWord(lparam)});
    s.menuOpen = 1;
    popup->setItemText(saver::commandFeedBiots, s.feedMode == 1 ? "Kill &Biots" : "Feed &Biots");
    popup->setItemText(saver::commandPause, world.paused == 1 ? "Contin&ue" : "Pa&use");
    s.menuX = lowWord(lparam);
    s.menuY = highWord(lparam);
    if (saver::saverHosting() == saver::Hosting::Watch) {
        // Only the watching window saves biots; the saver keeps its menu as it always was.
        popup->insertItemAfter(saver::commandPause, saveBiotItemText, saver::commandSaveBiot);
        popup->setItemEnabled(saver::commandSaveBiot, biotToSaveAt(world, s.menuX, s.menuY));
    }
    s.cursorCountdown = cursorShowTime;
    saver::trackPopupMenu(popup, at, window);
    forgetHeldKeys();
    saver::setCursor(window, s.currentCursor);
    s.menuOpen = 0;
    saver::destroyMenu(menu);
}

} // namespace

ShellState& shellState() {
    static ShellState state;
    return state;
}

void setStartBiotFiles(std::vector<std::string> paths) {
    startBiotFiles() = std::move(paths);
}

bool shellMaySave() {
    const World* world = shellState().theWorld.get();
    return world != nullptr && world->halted.load(std::memory_order_relaxed) == 0 &&
           world->preview == 0;
}

int32_t runSettingsWithLinks(platform::window::Window* owner, World* world) {
    settings::NetworkAccess network;
    network.links = &theLinkManager();
    network.openNetworkSettings = runNetworkSettingsDialog;
    return settings::runSettingsDialog(owner, world, network);
}

intptr_t screenSaverProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    ShellState& s = shellState();
    if (s.theWorld != nullptr && theLinkManager().onWindowMessage(message, wparam, lparam)) {
        return 1;
    }
    World* world = s.theWorld.get();
    switch (message) {
    case msgCreate:
        onCreate(window);
        break;
    case msgDestroy:
        onDestroy(window);
        break;
    case msgPaint:
        if (world != nullptr) {
            onPaint(window, *world);
        }
        break;
    case msgEraseBackground:
        startWorld(&window, s.theWorld, reinterpret_cast<platform::gdi::DeviceContext*>(wparam),
                   startAsSettingSays, prepareWorld);
        return 1;
    case msgSetCursor:
        if (world != nullptr && world->mouse == 1) {
            if (s.cursorCountdown > 0) {
                saver::setCursor(window, s.currentCursor);
            }
            return 0;
        }
        break;
    case msgKeyDown:
    case msgKeyUp:
    case msgMiddleButtonDown:
        savePopulationIfAllowed(window, SaveCause::Input);
        if (message != msgMiddleButtonDown && wparam == controlKey) {
            s.controlDown = message == msgKeyDown ? 1 : 0;
        }
        // Ctrl+S in the watching window: the paused biot under the pointer to a biot file (a
        // key held down saves once).
        if (message == msgKeyDown && wparam == saveBiotKey && s.controlDown == 1 &&
            (lparam & keyWasDownBit) == 0 && world != nullptr &&
            saver::saverHosting() == saver::Hosting::Watch) {
            saveBiotAt(window, *world, s.pointerX, s.pointerY);
        }
        break;
    case msgActivateApp:
        if (wparam == 0) {
            s.controlDown = 0; // its release goes to the other application
        }
        break;
    case msgDropFiles:
        if (world != nullptr && wparam != 0 && saver::saverHosting() == saver::Hosting::Watch) {
            addDropped(window, *world, *reinterpret_cast<const DroppedFiles*>(wparam));
            return 0;
        }
        break;
    case msgEndSession: // ended from outside: saved as when the user ends the saver
        savePopulationIfAllowed(window, SaveCause::Outside);
        break;
    case msgClose:
        // A watching window's close box ends it as Exit does. The library's own end of the
        // saver comes this way too, after what ended it has saved.
        if (saver::saverHosting() == saver::Hosting::Watch && !saver::saverEnding()) {
            savePopulationIfAllowed(window, SaveCause::Input);
        }
        break;
    case msgCommand:
        if (wparam == saver::commandCancel || wparam == saver::commandExit) {
            savePopulationIfAllowed(window, SaveCause::Input);
            window.postMessage(msgKeyDown, saver::exitKeyCode, saver::exitKeyParam);
        } else if (world != nullptr) {
            runCommand(window, wparam);
        }
        break;
    case msgTimer:
        onTimer(window);
        break;
    case msgMouseMove:
        if (world == nullptr) {
            break;
        }
        s.pointerX = lowWord(lparam);
        s.pointerY = highWord(lparam);
        followPointer(window, world, lparam);
        if (world->mouse == 1) {
            s.cursorCountdown = cursorShowTime;
            return 1; // the library never sees the move, so the mouse does not end the saver
        }
        // The move is about to end the saver. A watching window or a hack is never ended by
        // the mouse, so saving there would only rewrite the file on every move.
        if (platform::saver::saverHosting() == platform::saver::Hosting::FullScreen) {
            savePopulationIfAllowed(window, SaveCause::Input);
        }
        break;
    case msgLeftButtonDown:
        if (world == nullptr) {
            return 0;
        }
        if (world->mouse == 1) {
            world->feedOrPunish(lowWord(lparam), highWord(lparam),
                                s.feedMode == 1 ? actionFeed : actionPunish);
            if (s.toolTipShown != 0) {
                followPointer(window, world, lparam); // the tip shows what the click did
            }
            return 0;
        }
        break;
    case msgRightButtonDown:
        if (world == nullptr || world->mouse == 0 || world->preview != 0) {
            break;
        }
        hideBiotTip(window);
        showPopupMenu(window, *world, lparam);
        return 0;
    default:
        break;
    }
    return saver::defaultSaverProc(window, message, wparam, lparam);
}

} // namespace quorvane
