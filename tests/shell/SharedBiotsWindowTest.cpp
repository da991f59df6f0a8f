// Biot files in the saver window's procedure, on the headless platform: the watching window saves
// the paused biot under the pointer (its menu item, Ctrl+S) through the file dialog, takes biot
// files dropped on it and the ones it was started with, and says in a box what it cannot add; the
// saver and the hacks offer none of it.
#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "platform/saver/HeadlessSaverHost.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/saver/SaverResources.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/RecordingFileDialog.h"
#include "platform/window/RecordingMessageBox.h"
#include "shell/SaverWindow.h"
#include "shell/SharedBiots.h"
#include "tests/support/TemporaryHome.h"
#include "world/BiotDescription.h"
#include "world/BiotFile.h"
#include "world/World.h"

#include <chrono>
#include <filesystem>
#include <fstream>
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

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string recordOf(const Biot& biot) {
    ByteBuffer buffer(Biot::recordSize);
    biot.encode(buffer);
    return {reinterpret_cast<const char*>(buffer.data), size_t(buffer.size)};
}

class SharedBiotsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellState() = {};
        auto recorder = std::make_unique<RecordingMessageBoxBackend>();
        boxes = recorder.get();
        installMessageBoxBackend(std::move(recorder));
        answer(std::nullopt);
    }
    void TearDown() override {
        if (window && host.destroyed == 0) {
            window->destroy();
        }
        window.reset();
        shellState() = {};
        setStartBiotFiles({});
        installMessageBoxBackend(nullptr);
        (void)installFileDialogBackend(nullptr);
    }

    // The next save dialogs choose this path (nothing: they are cancelled).
    void answer(std::optional<std::string> path) {
        auto recorder = std::make_unique<RecordingFileDialogBackend>(std::move(path));
        dialogs = recorder.get();
        (void)installFileDialogBackend(std::move(recorder));
    }

    void open(saver::Hosting hosting) {
        configureSaver(hosting, &host, screenSaverProc);
        window = std::make_unique<HeadlessWindow>(640, 480, saver::saverWindowProc,
                                                  PlacementPolicy::Refuse);
        window->create();
        window->runFor(0); // the first paint erases the background, which starts the World
        ASSERT_NE(world(), nullptr);
        ASSERT_TRUE(waitFor([&] { return world()->halted.load() == 0 && world()->biotCount > 0; }));
        world()->mouse = 1;
        world()->sound = 0;
    }
    World* world() { return shellState().theWorld.get(); }
    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        return window->sendMessage(message, wparam, lparam);
    }
    void pause() {
        if (world()->paused == 0) {
            world()->togglePause();
        }
    }

    // A biot of the paused world and the point on its box's centre.
    std::pair<const Biot*, intptr_t> aBiot() {
        const platform::threads::ScopedLock guard(*world());
        for (const std::unique_ptr<Biot>& biot : world()->slots) {
            if (biot != nullptr && biotUnder(*world(), (biot->left + biot->right) / 2,
                                             (biot->top + biot->bottom) / 2) == biot.get()) {
                return {biot.get(),
                        pointParam((biot->left + biot->right) / 2, (biot->top + biot->bottom) / 2)};
            }
        }
        return {nullptr, 0};
    }

    // A biot file of the world's first biot, under the given name in the test's folder.
    std::string biotFile(const std::string& name) {
        const std::string path = home.root() + "/" + name;
        const platform::threads::ScopedLock guard(*world());
        for (const std::unique_ptr<Biot>& biot : world()->slots) {
            if (biot != nullptr) {
                EXPECT_EQ(writeBiotFile(path, *biot), "");
                break;
            }
        }
        return path;
    }

    intptr_t drop(std::vector<std::string> paths, int32_t x, int32_t y) {
        DroppedFiles files;
        files.paths = std::move(paths);
        files.x = x;
        files.y = y;
        return send(msgDropFiles, reinterpret_cast<uintptr_t>(&files), pointParam(x, y));
    }

    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const ShownMessageBox& box : boxes->boxes()) {
            out.push_back(box.text);
        }
        return out;
    }

    TemporaryHome home;
    saver::HeadlessSaverHost host;
    std::unique_ptr<HeadlessWindow> window;
    RecordingMessageBoxBackend* boxes = nullptr;
    RecordingFileDialogBackend* dialogs = nullptr;
};

std::vector<saver::HeadlessSaverHost::TrackedItem>
itemsOf(const saver::HeadlessSaverHost::TrackedMenu& menu) {
    return menu.items;
}

TEST_F(SharedBiotsWindowTest, TheWatchingWindowSavesThePausedBiotUnderThePointer) {
    open(saver::Hosting::Watch);
    const std::string chosen = home.root() + "/chosen.biot";
    answer(chosen);

    send(msgRightButtonDown, 0, pointParam(30, 40));
    ASSERT_EQ(host.menus.size(), 1u);
    const auto running = itemsOf(host.menus[0]);
    ASSERT_EQ(running.size(), 10u);
    EXPECT_EQ(running[6].text, "Pa&use");
    EXPECT_EQ(running[7].text, "Sa&ve Biot...\tCtrl+S") << "right after Pause";
    EXPECT_EQ(running[7].command, saver::commandSaveBiot);
    EXPECT_FALSE(running[7].enabled) << "a running world has no biot to save";

    pause();
    const auto [biot, onBiot] = aBiot();
    ASSERT_NE(biot, nullptr);
    const std::string record = recordOf(*biot);
    const uint32_t id = biot->id;
    send(msgRightButtonDown, 0, pointParam(1, 1));
    EXPECT_FALSE(itemsOf(host.menus.back())[7].enabled) << "no biot under that point";
    host.nextChoice = saver::commandSaveBiot;
    send(msgRightButtonDown, 0, onBiot);
    EXPECT_TRUE(itemsOf(host.menus.back())[7].enabled);
    window->runFor(0); // the command arrives after the menu
    ASSERT_EQ(dialogs->requests().size(), 1u);
    const SaveFileRequest asked = dialogs->requests()[0];
    EXPECT_EQ(asked.title, "Save Biot");
    EXPECT_EQ(asked.fileName, "biot-" + std::to_string(id) + ".biot");
    EXPECT_EQ(asked.folder, "") << "the first dialog starts in the documents folder";
    EXPECT_EQ(asked.filterName, "Biot files");
    EXPECT_EQ(asked.extension, "biot");
    ByteBuffer saved;
    ASSERT_EQ(readBiotFile(chosen, saved), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data), size_t(saved.size)), record);
    EXPECT_EQ(world()->paused, 1) << "the world stays paused";

    // Ctrl+S takes the biot under the pointer; the dialog starts where the last file went.
    std::filesystem::remove(chosen);
    send(msgMouseMove, 0, onBiot);
    send(msgKeyDown, controlKey, 1);
    send(msgKeyDown, saveBiotKey, 1);
    send(msgKeyDown, saveBiotKey, 1 | (intptr_t(1) << 30)); // held down: once
    send(msgKeyUp, saveBiotKey, 1);
    send(msgKeyUp, controlKey, 1);
    ASSERT_EQ(dialogs->requests().size(), 2u);
    EXPECT_EQ(dialogs->requests()[1].folder, home.root());
    EXPECT_TRUE(std::filesystem::exists(chosen));

    // The dialog had the keys, the release of Ctrl among them: S alone saves nothing then.
    send(msgKeyDown, controlKey, 1);
    send(msgKeyDown, saveBiotKey, 1);
    ASSERT_EQ(dialogs->requests().size(), 3u);
    send(msgKeyDown, saveBiotKey, 1);
    EXPECT_EQ(dialogs->requests().size(), 3u) << "Ctrl was let go in the dialog";

    // S alone, Ctrl+S off every biot or on a running world: no dialog.
    send(msgKeyDown, saveBiotKey, 1);
    send(msgKeyDown, controlKey, 1);
    send(msgMouseMove, 0, pointParam(1, 1));
    send(msgKeyDown, saveBiotKey, 1);
    send(msgMouseMove, 0, onBiot);
    world()->togglePause();
    send(msgKeyDown, saveBiotKey, 1);
    send(msgKeyUp, controlKey, 1);
    EXPECT_EQ(dialogs->requests().size(), 3u);

    // A cancelled dialog writes nothing; a file that cannot be written is said in a box.
    pause();
    const auto [again, onAgain] = aBiot();
    ASSERT_NE(again, nullptr);
    std::filesystem::remove(chosen);
    answer(std::nullopt);
    send(msgMouseMove, 0, onAgain);
    send(msgKeyDown, controlKey, 1);
    send(msgKeyDown, saveBiotKey, 1);
    EXPECT_FALSE(std::filesystem::exists(chosen));
    const std::string nowhere = home.root() + "/no such folder/x.biot";
    answer(nowhere);
    send(msgKeyDown, controlKey, 1);
    send(msgKeyDown, saveBiotKey, 1);
    send(msgKeyUp, controlKey, 1);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind("The biot could not be saved to " + nowhere + ": ", 0), 0u)
        << boxTexts()[0];
    EXPECT_EQ(boxes->boxes()[0].caption, "Quorvane 3.14");
    world()->togglePause();
}

TEST_F(SharedBiotsWindowTest, ADroppedBiotFileComesInAtTheDropPoint) {
    open(saver::Hosting::Watch);
    EXPECT_TRUE(window->acceptsFileDrops());
    const std::string good = biotFile("good.biot");
    ByteBuffer record;
    ASSERT_EQ(readBiotFile(good, record), "");
    pause();
    const int32_t before = world()->biotCount;

    EXPECT_EQ(drop({good}, 200, 150), 0);
    EXPECT_EQ(world()->biotCount, before + 1);
    EXPECT_EQ(world()->paused, 1) << "a paused world stays paused";
    {
        const platform::threads::ScopedLock guard(*world());
        const Biot* added = biotUnder(*world(), 200, 150);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ((added->left + added->right) / 2, 200);
        EXPECT_EQ((added->top + added->bottom) / 2, 150);
    }
    EXPECT_TRUE(boxTexts().empty());

    // Near the edge it comes wholly inside; a bad file beside it is said in one box.
    const std::string bad = home.root() + "/notes.biot";
    std::ofstream(bad) << "not a biot\n";
    drop({bad, good, home.root() + "/gone.biot"}, 639, 479);
    EXPECT_EQ(world()->biotCount, before + 2);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "The biot in " + bad +
                                 " cannot be added: it is not a biot file (a biot file begins "
                                 "with \"QUORBIOT\").\n\nThe biot in " +
                                 home.root() + "/gone.biot cannot be added: it does not exist.");
    EXPECT_EQ(boxes->boxes()[0].icon, MessageIcon::Warning);
    {
        const platform::threads::ScopedLock guard(*world());
        int32_t inside = 0;
        for (const std::unique_ptr<Biot>& biot : world()->slots) {
            inside += biot != nullptr && biot->right == 639 && biot->bottom == 479 ? 1 : 0;
        }
        EXPECT_EQ(inside, 1) << "moved in to one unit inside the corner";
    }

    // A full world takes nothing.
    {
        const platform::threads::ScopedLock guard(*world());
        while (freeSlots(*world()) > 0) {
            ASSERT_EQ(world()->addBiot(new Biot(world())), 1);
        }
    }
    drop({good}, 100, 100);
    ASSERT_EQ(boxTexts().size(), 2u);
    EXPECT_EQ(boxTexts()[1], "The biot in " + good +
                                 " cannot be added: the world is full: all of its 500 slots hold "
                                 "a biot.");
    world()->togglePause();
}

TEST_F(SharedBiotsWindowTest, TheWatchingWindowAddsTheBiotFilesItWasStartedWith) {
    // A file made by a first window; a second one opens with it (as the file manager starts it).
    open(saver::Hosting::Watch);
    const std::string good = biotFile("start.biot");
    ByteBuffer record;
    ASSERT_EQ(readBiotFile(good, record), "");
    window->destroy();
    window.reset();
    shellState() = {};

    const std::string missing = home.root() + "/missing.biot";
    setStartBiotFiles({good, missing});
    open(saver::Hosting::Watch);
    ASSERT_TRUE(waitFor([&] {
        window->runFor(0); // the box the world asked for is shown by the window
        return !boxes->boxes().empty();
    }));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The biot in " + missing +
                                                    " cannot be added: it does not exist."}));
    // It has lived a few frames since: known by its genomes and its identity.
    const std::string saved(reinterpret_cast<const char*>(record.data), size_t(record.size));
    const platform::threads::ScopedLock guard(*world());
    int32_t found = 0;
    for (const std::unique_ptr<Biot>& biot : world()->slots) {
        const std::string now = biot != nullptr ? recordOf(*biot) : std::string();
        found += !now.empty() && now.substr(0, 222) == saved.substr(0, 222) &&
                         now.substr(510, 8) == saved.substr(510, 8)
                     ? 1
                     : 0;
    }
    EXPECT_EQ(found, 1) << "the file's biot";
}

TEST_F(SharedBiotsWindowTest, TheSaverAndTheHacksOfferNoBiotFiles) {
    for (const saver::Hosting hosting : {saver::Hosting::FullScreen, saver::Hosting::Hack}) {
        SCOPED_TRACE(hosting == saver::Hosting::FullScreen ? "full screen" : "hack");
        TearDown();
        SetUp();
        host = {};
        setStartBiotFiles({home.root() + "/never read.biot"});
        open(hosting);
        EXPECT_FALSE(window->acceptsFileDrops());
        pause();
        const std::string good = biotFile("good.biot");
        answer(home.root() + "/never.biot");
        const int32_t count = world()->biotCount;
        drop({good}, 100, 100);
        EXPECT_EQ(world()->biotCount, count);
        const auto [biot, onBiot] = aBiot();
        ASSERT_NE(biot, nullptr);
        send(msgMouseMove, 0, onBiot);
        if (hosting == saver::Hosting::FullScreen) {
            send(msgRightButtonDown, 0, onBiot);
            ASSERT_FALSE(host.menus.empty());
            EXPECT_EQ(host.menus.back().items.size(), 9u) << "the saver's menu as it always was";
        } else {
            // A key ends the full-screen saver; a hack hears it and goes on.
            send(msgKeyDown, controlKey, 1);
            send(msgKeyDown, saveBiotKey, 1);
            send(msgKeyUp, controlKey, 1);
        }
        EXPECT_TRUE(dialogs->requests().empty());
        world()->togglePause();
        window->runFor(0);
        EXPECT_TRUE(boxes->boxes().empty()) << "the start files are the watching window's";
    }
}

} // namespace

} // namespace quorvane
