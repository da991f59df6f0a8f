// The saver window's procedure driven by messages on the headless platform, with a running
// World: what ends the saver, what saves the population first, the menu, the cursor and the
// periodic save of the NT family.
#include "shell/SaverWindow.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/dialog/HeadlessDialog.h"
#include "platform/saver/HeadlessSaverHost.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/saver/SaverResources.h"
#include "platform/system/System.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/MessageBox.h"
#include "platform/window/RecordingMessageBox.h"
#include "registry/RegistryKey.h"
#include "settings/SettingsDialog.h"
#include "settings/StartDialog.h"
#include "tests/support/TemporaryHome.h"
#include "world/BiotDescription.h"
#include "world/World.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

using namespace platform::window;
namespace saver = platform::saver;

struct Seen {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

std::vector<Seen>* seenMessages = nullptr;

// The program's procedure as the library sees it, noting every message on its way through.
intptr_t recordingProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (seenMessages != nullptr) {
        seenMessages->push_back({message, wparam, lparam});
    }
    return screenSaverProc(window, message, wparam, lparam);
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class SaverWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellState() = {};
        host = {};
        seen.clear();
        seenMessages = &seen;
        removePopulation();
    }

    void TearDown() override {
        if (window && host.destroyed == 0) {
            window->destroy();
        }
        window.reset();
        seenMessages = nullptr;
        shellState() = {};
        platform::system::setWindowsNTForTesting(false);
    }

    // A saver window whose World has made its first population.
    void open(saver::Hosting hosting, int32_t width = 640, int32_t height = 480,
              Clock clock = Clock::Ticks, saver::WindowOwner owner = saver::WindowOwner::Saver) {
        configureSaver(hosting, &host, recordingProc, owner);
        window = std::make_unique<HeadlessWindow>(width, height, saver::saverWindowProc,
                                                  PlacementPolicy::Refuse, clock);
        window->create();
        window->runFor(0); // the first paint erases the background, which starts the World
        ASSERT_NE(world(), nullptr);
        ASSERT_TRUE(waitFor([&] { return world()->halted.load() == 0 && world()->biotCount > 0; },
                            std::chrono::seconds(10)));
    }

    World* world() { return shellState().theWorld.get(); }

    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        return window->sendMessage(message, wparam, lparam);
    }

    // Runs what is queued (for a moment at most); true when the window went and the loop was
    // asked to quit.
    bool ended() {
        bool quit = false;
        for (int i = 0; i < 10 && !quit; ++i) {
            quit = window->runFor(10);
        }
        return quit && host.destroyed == 1 && world() == nullptr;
    }

    static std::string populationPath() { return platform::system::populationFilePath(); }
    static bool populationSaved() { return std::filesystem::exists(populationPath()); }
    static void removePopulation() {
        std::error_code ignored;
        std::filesystem::remove(populationPath(), ignored);
    }

    saver::HeadlessSaverHost host;
    std::unique_ptr<HeadlessWindow> window;
    std::vector<Seen> seen;
};

struct InputCase {
    const char* name;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
    bool ends;
    bool saves;
};

TEST_F(SaverWindowTest, WithTheMouseOnlyKeysMiddleClicksAndExitEndTheSaver) {
    const InputCase cases[] = {
        {"far move", msgMouseMove, 0, pointParam(400, 300), false, false},
        {"left click", msgLeftButtonDown, 0, pointParam(10, 10), false, false},
        {"right click", msgRightButtonDown, 0, pointParam(10, 10), false, false},
        {"key", msgKeyDown, 'A', 1, true, true},
        {"key release", msgKeyUp, 'A', 1, false, true},
        {"middle click", msgMiddleButtonDown, 0, pointParam(10, 10), true, true},
        {"Exit", msgCommand, saver::commandExit, 0, true, true},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.pointer = saver::ScreenPoint{0, 0};
        open(saver::Hosting::FullScreen);
        world()->mouse = 1;
        send(c.message, c.wparam, c.lparam);
        EXPECT_EQ(populationSaved(), c.saves);
        EXPECT_EQ(ended(), c.ends);
        TearDown();
    }
}

TEST_F(SaverWindowTest, WithoutTheMouseAMoveSavesAndEndsAndClicksEndWithoutSaving) {
    const InputCase cases[] = {
        {"small move", msgMouseMove, 0, pointParam(5, 5), false, true},
        {"far move", msgMouseMove, 0, pointParam(100, 100), true, true},
        {"left click", msgLeftButtonDown, 0, pointParam(10, 10), true, false},
        {"right click", msgRightButtonDown, 0, pointParam(10, 10), true, false},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host.pointer = saver::ScreenPoint{0, 0};
        open(saver::Hosting::FullScreen);
        world()->mouse = 0;
        send(c.message, c.wparam, c.lparam);
        EXPECT_EQ(populationSaved(), c.saves);
        EXPECT_EQ(ended(), c.ends);
        EXPECT_TRUE(host.menus.empty());
        TearDown();
    }
}

TEST_F(SaverWindowTest, ExitSavesARunningWorldAndEndsThroughAPostedKeyPress) {
    open(saver::Hosting::FullScreen);
    send(msgCommand, saver::commandExit);
    EXPECT_TRUE(populationSaved());
    seen.clear();
    EXPECT_TRUE(ended());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().message, uint32_t(msgKeyDown));
    EXPECT_EQ(seen.front().wparam, saver::exitKeyCode);
    EXPECT_EQ(seen.front().lparam, saver::exitKeyParam);
}

TEST_F(SaverWindowTest, ExitInAPreviewSizedWorldEndsWithoutSaving) {
    open(saver::Hosting::FullScreen, 150, 120);
    ASSERT_EQ(world()->preview, 1);
    send(msgCommand, saver::commandExit);
    EXPECT_FALSE(populationSaved());
    EXPECT_TRUE(ended());
}

// A window another program handed over is a preview's, whatever its size (XScreenSaver's settings
// program runs its preview as "-root --window-id 0x..." in a box of 604x340): the world there
// neither reads nor writes the population file. The daemon's own window is the saver's.
TEST_F(SaverWindowTest, AWorldInAWindowAnotherProgramHandedOverNeverTouchesThePopulation) {
    struct Case {
        const char* what;
        saver::Hosting hosting;
        saver::WindowOwner owner;
        bool preview;
    };
    const Case cases[] = {
        {"the settings program's preview", saver::Hosting::Hack, saver::WindowOwner::OtherProgram,
         true},
        {"a preview window of a size the saver could fill", saver::Hosting::Preview,
         saver::WindowOwner::Saver, true},
        {"the daemon's window", saver::Hosting::Hack, saver::WindowOwner::Saver, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // About 20 biots saved by an earlier run (one may die or be born in the frames it runs
        // before it ends); the next world starts with 7 or continues those.
        open(saver::Hosting::FullScreen);
        send(msgCommand, saver::commandExit);
        ASSERT_TRUE(ended());
        TearDown();
        shellState() = {};
        host = {};
        const std::string before = readWholeFile(populationPath());
        ASSERT_GT(before.size(), 48u);
        ASSERT_EQ((before.size() - 48u) % 538u, 0u);
        const auto saved = static_cast<int32_t>((before.size() - 48u) / 538u);
        ASSERT_TRUE(theSaverKey().writeInt("startNew", 0)); // "Stay with current population"
        ASSERT_TRUE(theSaverKey().writeInt("population", 7));

        open(c.hosting, 604, 340, Clock::Ticks, c.owner);
        EXPECT_EQ(world()->preview, c.preview ? 1 : 0);
        EXPECT_EQ(world()->highWater, c.preview ? 7 : saved) << "read the population file or not";
        if (!c.preview) {
            removePopulation();
        }
        send(msgEndSession, 1); // ended from outside: the settings program closes
        EXPECT_TRUE(ended());
        if (c.preview) {
            EXPECT_TRUE(readWholeFile(populationPath()) == before) << "the preview saved";
        } else {
            EXPECT_TRUE(populationSaved()) << "the daemon's hack did not save";
        }
        ASSERT_TRUE(theSaverKey().writeInt("startNew", 1));
        ASSERT_TRUE(theSaverKey().writeInt("population", 20));
        TearDown();
    }
}

// A save that cannot be written is never silent. Where a person watches (the watching window) a
// message box says so, once for the same problem; the saver and the hacks print one line. The
// program's exit code says that the population was not saved.
TEST_F(SaverWindowTest, AFailedSaveIsShownOrPrintedAndTheExitSaysSo) {
    struct Case {
        const char* what;
        saver::Hosting hosting;
        uint32_t message;
        uintptr_t wparam;
        bool box;
    };
    const Case cases[] = {
        {"the watching window, a key", saver::Hosting::Watch, msgKeyDown, 'A', true},
        {"the full-screen saver, a key", saver::Hosting::FullScreen, msgKeyDown, 'A', false},
        {"a hack ended from outside", saver::Hosting::Hack, msgEndSession, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto boxes = std::make_unique<RecordingMessageBoxBackend>();
        RecordingMessageBoxBackend* recorded = boxes.get();
        installMessageBoxBackend(std::move(boxes));
        std::filesystem::create_directories(populationPath()); // in the file's way
        open(c.hosting);
        testing::internal::CaptureStderr();
        send(c.message, c.wparam, 1);
        if (c.hosting == saver::Hosting::Watch) {
            send(msgKeyDown, 'B', 1);
            send(msgCommand, saver::commandExit);
        }
        EXPECT_TRUE(ended());
        const std::string printed = testing::internal::GetCapturedStderr();
        const std::string reason = populationPath() + ": not a regular file";
        const std::vector<ShownMessageBox> shown = recorded->boxes();
        if (c.box) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, "The population could not be saved to " + reason + ".");
            EXPECT_EQ(shown[0].caption, "Quorvane 3.14");
            EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(printed, "Quor31: cannot save the population to " + reason + "\n");
        }
        EXPECT_EQ(window->quitCode(), 1);
        installMessageBoxBackend(nullptr);
        TearDown();
        std::filesystem::remove(populationPath());
    }
}

TEST_F(SaverWindowTest, ExitEndsAWatchingWindowThatInputLeavesOpen) {
    open(saver::Hosting::Watch);
    world()->mouse = 0;
    send(msgKeyDown, 'A', 1);
    send(msgLeftButtonDown, 0, pointParam(10, 10));
    send(msgMouseMove, 0, pointParam(300, 300));
    EXPECT_FALSE(ended());
    send(msgCommand, saver::commandExit);
    EXPECT_TRUE(ended());
}

TEST_F(SaverWindowTest, MovesInAWatchingWindowDoNotRewriteThePopulation) {
    open(saver::Hosting::Watch);
    world()->mouse = 0;
    send(msgMouseMove, 0, pointParam(300, 300));
    send(msgMouseMove, 0, pointParam(310, 300));
    EXPECT_FALSE(populationSaved());
    EXPECT_FALSE(ended());
}

TEST_F(SaverWindowTest, TheCloseBoxOfAWatchingWindowSavesAsExitDoes) {
    open(saver::Hosting::Watch);
    send(msgClose);
    EXPECT_TRUE(populationSaved());
    EXPECT_TRUE(ended());
}

// The NT family keeps the saver's mouse off, so there a right click ends it; a watching window
// is no saver: its right click opens the menu and its left click feeds or punishes.
TEST_F(SaverWindowTest, OnTheNtFamilyOnlyTheWatchingWindowKeepsItsMouse) {
    struct Case {
        const char* name;
        saver::Hosting hosting;
        int32_t mouse;
        bool ends;
    };
    const Case cases[] = {
        {"full screen", saver::Hosting::FullScreen, 0, true},
        {"watching window", saver::Hosting::Watch, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        platform::system::setWindowsNTForTesting(true);
        open(c.hosting);
        EXPECT_EQ(world()->mouse, c.mouse);
        send(msgRightButtonDown, 0, pointParam(30, 40));
        EXPECT_EQ(host.menus.size(), c.ends ? 0u : 1u);
        EXPECT_EQ(ended(), c.ends);
        TearDown();
    }
}

std::vector<std::string> texts(const saver::HeadlessSaverHost::TrackedMenu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items) {
        out.push_back(item.separator ? "-" : item.text);
    }
    return out;
}

TEST_F(SaverWindowTest, TheMenuFollowsTheFeedModeAndThePause) {
    host.windowOrigin = {100, 50};
    open(saver::Hosting::FullScreen);
    world()->mouse = 1;

    send(msgRightButtonDown, 0, pointParam(30, 40));
    ASSERT_EQ(host.menus.size(), 1u);
    EXPECT_EQ(texts(host.menus[0]),
              (std::vector<std::string>{"Feed &Biots", "-", "&World Status", "&Change Settings...",
                                        "-", "&Start New...", "Pa&use", "-", "E&xit"}));
    const uint32_t commands[] = {40009, 0, 40019, 40018, 0, 40007, 40002, 0, 8};
    for (size_t i = 0; i < host.menus[0].items.size(); ++i) {
        EXPECT_EQ(host.menus[0].items[i].command, commands[i]) << i;
    }
    EXPECT_EQ(host.menus[0].at, (saver::ScreenPoint{130, 90}));
    EXPECT_EQ(host.cursor.resourceId, punishCursorId); // set again after the menu
    EXPECT_EQ(shellState().menuOpen, 0);

    host.nextChoice = saver::commandFeedBiots;
    send(msgRightButtonDown, 0, pointParam(30, 40));
    window->runFor(0); // the chosen command arrives after the menu
    EXPECT_EQ(shellState().feedMode, 1);
    EXPECT_EQ(shellState().currentCursor.resourceId, feedCursorId);

    host.nextChoice = saver::commandPause;
    send(msgRightButtonDown, 0, pointParam(30, 40));
    window->runFor(0);
    EXPECT_EQ(world()->paused, 1);

    send(msgRightButtonDown, 0, pointParam(30, 40));
    ASSERT_EQ(host.menus.size(), 4u);
    EXPECT_EQ(texts(host.menus[3])[0], "Kill &Biots");
    EXPECT_EQ(texts(host.menus[3])[6], "Contin&ue");
    EXPECT_EQ(host.cursor.resourceId, feedCursorId);
    EXPECT_FALSE(saver::saverEnding());

    world()->togglePause(); // a paused World stops as well; leave it running for the tear-down
}

// A biot of the paused world and a point on its box's centre; a point no biot covers.
struct Spots {
    const Biot* biot = nullptr;
    intptr_t onBiot = 0;
    intptr_t onNothing = 0;
};

Spots findSpots(World& world) {
    Spots spots;
    world.lock();
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        if (biot != nullptr) {
            spots.biot = biot.get();
            spots.onBiot =
                pointParam((biot->left + biot->right) / 2, (biot->top + biot->bottom) / 2);
            break;
        }
    }
    const platform::gdi::PixelRect client = world.window->clientRect();
    for (int32_t y = 0; y < client.bottom && spots.onNothing == 0; y += 7) {
        for (int32_t x = 1; x < client.right && spots.onNothing == 0; x += 7) {
            bool covered = false;
            for (const std::unique_ptr<Biot>& biot : world.slots) {
                covered = covered || (biot != nullptr && biot->centreDistance(x, y) >= 0);
            }
            if (!covered) {
                spots.onNothing = pointParam(x, y);
            }
        }
    }
    world.unlock();
    return spots;
}

TEST_F(SaverWindowTest, APausedWorldDescribesTheBiotUnderThePointer) {
    open(saver::Hosting::FullScreen);
    world()->mouse = 1;
    world()->sound = 0;
    const Spots running = findSpots(*world());
    send(msgMouseMove, 0, running.onBiot);
    EXPECT_EQ(window->toolTip().showings, 0) << "no tip while the world runs";

    host.nextChoice = saver::commandPause;
    send(msgRightButtonDown, 0, pointParam(30, 40));
    window->runFor(0);
    ASSERT_EQ(world()->paused, 1);
    const Spots spots = findSpots(*world());
    ASSERT_NE(spots.biot, nullptr);
    ASSERT_NE(spots.onNothing, 0);

    send(msgMouseMove, 0, spots.onBiot);
    HeadlessWindow::ToolTip tip = window->toolTip();
    ASSERT_TRUE(tip.shown);
    EXPECT_EQ(tip.text, describeBiot(*spots.biot).text()) << "the description --dump writes";
    EXPECT_EQ(tip.text.rfind("Biot " + std::to_string(spots.biot->id) + ", child of " +
                                 std::to_string(spots.biot->parentId) + "\n",
                             0),
              0u)
        << tip.text;
    for (const char* part : {"\nAge ", "\nEnergy ", "\nStage ", " arm", "mated"}) {
        EXPECT_NE(tip.text.find(part), std::string::npos) << part;
    }
    send(msgMouseMove, 0, spots.onNothing);
    EXPECT_FALSE(window->toolTip().shown);

    // A click punishes the biot as it always does; the tip then shows its new age.
    send(msgMouseMove, 0, spots.onBiot);
    const uint32_t age = spots.biot->age;
    EXPECT_EQ(send(msgLeftButtonDown, 0, spots.onBiot), 0);
    EXPECT_EQ(spots.biot->age, age + 200000);
    EXPECT_EQ(spots.biot->flash, 10);
    EXPECT_EQ(world()->paused, 1);
    EXPECT_NE(window->toolTip().text.find("Age " + std::to_string(age + 200000)),
              std::string::npos);

    // The world runs again: from the menu, or by any other way, seen at the next tick.
    host.nextChoice = saver::commandPause;
    send(msgRightButtonDown, 0, pointParam(30, 40));
    window->runFor(0);
    EXPECT_EQ(world()->paused, 0);
    EXPECT_FALSE(window->toolTip().shown);
    world()->togglePause();
    send(msgMouseMove, 0, spots.onBiot);
    ASSERT_TRUE(window->toolTip().shown);
    world()->togglePause();
    send(msgTimer, saverTimerId);
    EXPECT_FALSE(window->toolTip().shown);
    EXPECT_FALSE(ended());
}

TEST_F(SaverWindowTest, WithoutTheMouseAClickOnAPausedWorldStillEndsTheSaver) {
    open(saver::Hosting::FullScreen);
    world()->mouse = 0;
    world()->togglePause();
    const Spots spots = findSpots(*world());
    ASSERT_NE(spots.biot, nullptr);
    const uint32_t age = spots.biot->age;
    const int32_t energy = spots.biot->energy;
    send(msgLeftButtonDown, 0, spots.onBiot);
    EXPECT_EQ(spots.biot->age, age);
    EXPECT_EQ(spots.biot->energy, energy);
    EXPECT_FALSE(populationSaved());
    EXPECT_TRUE(ended());
}

TEST_F(SaverWindowTest, TheCursorHidesOnceWhenTheCountdownReachesZero) {
    open(saver::Hosting::FullScreen, 640, 480, Clock::Manual);
    world()->mouse = 1;
    send(msgSetCursor);
    EXPECT_EQ(host.cursorSets, 0); // hidden until the mouse moves

    EXPECT_EQ(send(msgMouseMove, 0, pointParam(5, 5)), 1);
    EXPECT_EQ(shellState().cursorCountdown, cursorShowTime);
    send(msgSetCursor);
    EXPECT_EQ(host.cursorSets, 1);
    EXPECT_EQ(host.cursor.resourceId, punishCursorId);

    window->runFor(saverTimerPeriodMs);
    EXPECT_EQ(shellState().cursorCountdown, 10);
    EXPECT_EQ(host.cursorHides, 0);
    window->runFor(saverTimerPeriodMs);
    EXPECT_EQ(shellState().cursorCountdown, 0);
    EXPECT_EQ(host.cursorHides, 1);
    window->runFor(3 * saverTimerPeriodMs);
    EXPECT_EQ(shellState().cursorCountdown, -30);
    EXPECT_EQ(host.cursorHides, 1);
    send(msgSetCursor);
    EXPECT_EQ(host.cursorSets, 1);
}

TEST_F(SaverWindowTest, TwoBackgroundErasesMakeOneWorld) {
    open(saver::Hosting::FullScreen);
    World* first = world();
    platform::threads::SimulationThread* thread = first->thread.get();
    platform::gdi::DeviceContext* dc = window->getDC();
    EXPECT_EQ(send(msgEraseBackground, reinterpret_cast<uintptr_t>(dc)), 1);
    EXPECT_EQ(send(msgEraseBackground, reinterpret_cast<uintptr_t>(dc)), 1);
    window->releaseDC(dc);
    EXPECT_EQ(world(), first);
    EXPECT_EQ(world()->thread.get(), thread);
}

TEST_F(SaverWindowTest, TheNtFamilySavesEvery122ndTick) {
    for (bool nt : {true, false}) {
        SCOPED_TRACE(nt ? "NT family" : "other");
        SetUp();
        platform::system::setWindowsNTForTesting(nt);
        open(saver::Hosting::FullScreen, 640, 480, Clock::Manual);
        window->runFor(121 * saverTimerPeriodMs);
        EXPECT_FALSE(populationSaved());
        window->runFor(saverTimerPeriodMs); // 20 minutes and 20 seconds
        EXPECT_EQ(populationSaved(), nt);
        EXPECT_EQ(world()->paused, 0);
        removePopulation();
        window->runFor(121 * saverTimerPeriodMs);
        EXPECT_FALSE(populationSaved());
        TearDown();
    }
}

// The genomes of the World's population, which its steps never change.
std::vector<uint8_t> genomes(World& world) {
    ByteBuffer bytes(64);
    world.pause();
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        if (biot != nullptr) {
            biot->ownGenome.body.encode(bytes);
            for (const SegmentGene& gene : biot->ownGenome.segments) {
                gene.encode(bytes);
            }
        }
    }
    world.resume();
    return {bytes.data, bytes.data + bytes.size};
}

class SaverDialogsTest : public SaverWindowTest {
protected:
    void SetUp() override {
        SaverWindowTest::SetUp();
        auto owned = std::make_unique<platform::dialog::HeadlessDialogBackend>();
        dialogs = owned.get();
        previous = platform::dialog::installDialogBackend(std::move(owned));
    }
    void TearDown() override {
        SaverWindowTest::TearDown();
        platform::dialog::installDialogBackend(std::move(previous));
    }

    // "&Start New..." with the seed typed into the start dialog; the new World's genomes.
    std::vector<uint8_t> startWithSeed(const char* seed) {
        dialogs->whenOpened(settings::startDialogId, [seed](platform::dialog::HeadlessDialog& d) {
            d.typeText(settings::idSeedField, seed);
            d.click(settings::idStartWithSeed);
        });
        send(msgCommand, saver::commandStartNew);
        EXPECT_NE(world(), nullptr);
        if (world() == nullptr) {
            return {};
        }
        EXPECT_TRUE(waitFor([&] { return world()->halted.load() == 0; }, std::chrono::seconds(10)));
        return genomes(*world());
    }

    platform::dialog::HeadlessDialogBackend* dialogs = nullptr;
    std::unique_ptr<platform::dialog::DialogBackend> previous;
};

TEST_F(SaverDialogsTest, StartNewWithATypedSeedReplaysTheFirstPopulation) {
    open(saver::Hosting::FullScreen);
    const std::vector<uint8_t> before = genomes(*world());
    const std::vector<uint8_t> first = startWithSeed("42");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, before);
    EXPECT_EQ(startWithSeed("42"), first);
    EXPECT_NE(startWithSeed("43"), first);
    EXPECT_FALSE(populationSaved()) << "the old population is not saved on this path";

    ASSERT_TRUE(waitFor([&] { return world()->frameCount > 5; }, std::chrono::seconds(10)));
    const int32_t frames = world()->frameCount;
    dialogs->whenOpened(settings::startDialogId,
                        [](platform::dialog::HeadlessDialog& d) { d.pressEscape(); });
    send(msgCommand, saver::commandStartNew);
    EXPECT_GE(world()->frameCount, frames) << "a cancelled start dialog leaves the World running";
    EXPECT_EQ(RandomSource::lastSeed(), 43u);
}

TEST_F(SaverDialogsTest, SettingsAndStatusOpenOverTheRunningWorld) {
    open(saver::Hosting::FullScreen);
    struct Case {
        uint32_t command;
        int32_t dialog;
    };
    for (const Case c : {Case{saver::commandChangeSettings, settings::settingsDialogId},
                         Case{saver::commandWorldStatus, 134}}) {
        SCOPED_TRACE(c.dialog);
        dialogs->whenOpened(c.dialog, [](platform::dialog::HeadlessDialog& d) { d.pressEscape(); });
        send(msgCommand, c.command);
        ASSERT_FALSE(dialogs->history().empty());
        EXPECT_EQ(dialogs->history().back().templateId, c.dialog);
        EXPECT_EQ(dialogs->history().back().owner, window.get());
        EXPECT_TRUE(dialogs->history().back().shown);
        EXPECT_EQ(world()->halted.load(), 0) << "the World keeps running";
    }
}

} // namespace

} // namespace quorvane
