// The screen-saver library stand-in: what reaches the program in each hosting, what ends the
// saver, the cursors and the menu resource.
#include "platform/saver/SaverLibrary.h"

#include "platform/saver/HeadlessSaverHost.h"
#include "platform/saver/Menu.h"
#include "platform/saver/SaverResources.h"
#include "platform/window/HeadlessWindow.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorvane {

namespace {

using namespace platform::window;
namespace saver = platform::saver;

std::vector<uint32_t> reached;

// A program that consumes nothing.
intptr_t passingProgram(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    reached.push_back(message);
    return saver::defaultSaverProc(window, message, wparam, lparam);
}

class SaverLibraryTest : public ::testing::Test {
protected:
    void open(saver::Hosting hosting) {
        reached.clear();
        host = {};
        saver::configureSaver(hosting, &host, passingProgram);
        window = std::make_unique<HeadlessWindow>(320, 240, saver::saverWindowProc);
        window->create();
        window->runFor(0);
    }
    intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        return window->sendMessage(message, wparam, lparam);
    }
    // True when the window was taken down (the library posts msgClose, which destroys it).
    bool closed() {
        window->runFor(0);
        return host.destroyed == 1;
    }

    saver::HeadlessSaverHost host;
    std::unique_ptr<HeadlessWindow> window;
};

struct Input {
    const char* name;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

const Input userInput[] = {
    {"key", msgKeyDown, 'Q', 1},
    {"left", msgLeftButtonDown, 0, pointParam(3, 3)},
    {"right", msgRightButtonDown, 0, pointParam(3, 3)},
    {"middle", msgMiddleButtonDown, 0, pointParam(3, 3)},
    {"far move", msgMouseMove, 0, pointParam(100, 3)},
    {"other application", msgActivateApp, 0, 0},
};

TEST_F(SaverLibraryTest, FullScreenEndsOnInputAndKeepsStillPointersAndReleases) {
    for (const Input& input : userInput) {
        SCOPED_TRACE(input.name);
        open(saver::Hosting::FullScreen);
        host.pointer = saver::ScreenPoint{0, 0};
        send(msgCreate); // where the pointer was at start
        send(input.message, input.wparam, input.lparam);
        EXPECT_TRUE(saver::saverEnding());
        EXPECT_TRUE(closed());
    }
    open(saver::Hosting::FullScreen);
    send(msgMouseMove, 0, pointParam(50, 50)); // the host did not know: this is the start
    send(msgMouseMove, 0, pointParam(55, 56)); // within the tolerance
    send(msgKeyUp, 'Q', 1);
    send(msgActivateApp, 1, 0);
    EXPECT_FALSE(saver::saverEnding());
    send(msgMouseMove, 0, pointParam(59, 50));
    EXPECT_TRUE(saver::saverEnding());
}

TEST_F(SaverLibraryTest, WatchingAndHackWindowsEndOnlyOnTheExitKeyOrClosing) {
    for (saver::Hosting hosting : {saver::Hosting::Watch, saver::Hosting::Hack}) {
        open(hosting);
        for (const Input& input : userInput) {
            send(input.message, input.wparam, input.lparam);
        }
        EXPECT_FALSE(closed());
        send(msgKeyDown, saver::exitKeyCode, saver::exitKeyParam);
        EXPECT_TRUE(closed());

        open(hosting);
        send(msgClose);
        EXPECT_EQ(host.destroyed, 1);
    }
}

TEST_F(SaverLibraryTest, ThePreviewKeepsInputAndTimersFromTheProgram) {
    open(saver::Hosting::Preview);
    reached.clear();
    for (const Input& input : userInput) {
        send(input.message, input.wparam, input.lparam);
    }
    send(msgSetCursor);
    send(msgKeyUp, 'Q', 1);
    send(msgTimer, 1);
    EXPECT_TRUE(reached.empty());
    EXPECT_FALSE(closed());
    EXPECT_EQ(host.cursorHides + host.cursorSets, 0);
    send(msgPaint);
    send(msgClose);
    EXPECT_EQ(reached, (std::vector<uint32_t>{msgPaint, msgClose, msgDestroy}));
}

TEST_F(SaverLibraryTest, DefaultCursorHandlingHidesItOrShowsTheArrowInAWatchingWindow) {
    open(saver::Hosting::FullScreen);
    EXPECT_EQ(send(msgSetCursor), 1);
    EXPECT_EQ(host.cursorHides, 1);
    open(saver::Hosting::Watch);
    EXPECT_EQ(send(msgSetCursor), 1);
    EXPECT_EQ(host.cursor.resourceId, saver::arrowCursorId);
}

TEST_F(SaverLibraryTest, AnEndSessionTakesTheWindowDown) {
    open(saver::Hosting::Hack);
    send(msgEndSession, 0, 0);
    EXPECT_EQ(host.destroyed, 0);
    send(msgEndSession, 1, 0);
    EXPECT_EQ(host.destroyed, 1);
    EXPECT_EQ(reached.back(), uint32_t(msgDestroy));
}

TEST(SaverCursors, LoadByResourceNumber) {
    EXPECT_EQ(saver::loadCursor(112).resourceId, 112);
    EXPECT_EQ(saver::loadCursor(121).resourceId, 121);
    EXPECT_FALSE(saver::loadCursor(113));
    EXPECT_FALSE(saver::loadCursor(0));
    EXPECT_TRUE(saver::loadCursor(saver::arrowCursorId));
}

TEST(SaverMenu, TheResourceHoldsOnePopupWhoseTextsCanChange) {
    EXPECT_EQ(saver::loadMenu(999), nullptr);
    saver::Menu* menu = saver::loadMenu(saver::saverMenuId);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemCount(), 1);
    EXPECT_EQ(menu->subMenu(1), nullptr);
    saver::Menu* popup = menu->subMenu(0);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->itemCount(), 9);
    EXPECT_TRUE(popup->item(1).separator);
    EXPECT_EQ(popup->item(8).text, "E&xit");
    EXPECT_EQ(popup->item(8).command, saver::commandExit);

    // By command, from the bar as from the popup.
    EXPECT_TRUE(menu->setItemText(saver::commandPause, "Contin&ue"));
    EXPECT_EQ(popup->itemText(saver::commandPause), "Contin&ue");
    EXPECT_FALSE(popup->setItemText(12345, "nothing"));

    // Every load is a fresh copy.
    saver::Menu* again = saver::loadMenu(saver::saverMenuId);
    EXPECT_EQ(again->subMenu(0)->itemText(saver::commandPause), "Pa&use");
    saver::destroyMenu(again);
    saver::destroyMenu(menu);
    saver::destroyMenu(nullptr);
}

} // namespace

} // namespace quorvane
