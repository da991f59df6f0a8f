// The Qt saver window offscreen: the popup menu's items, a frame drawn into the framebuffer and
// presented into the widget, the framebuffer following the widget, posting from another thread,
// placements, cursors and message boxes.
#include "platform/qt/QtSaverWindow.h"

#include "platform/qt/QtCursor.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtSaverHost.h"
#include "platform/saver/Menu.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/saver/SaverResources.h"
#include "tests/qt/QtTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

namespace {

using namespace platform::window;
using platform::qt::QtSaverWindow;
namespace saver = platform::saver;

struct Seen {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};
std::vector<Seen> seen;

// Paints as a window procedure must; erasing fills black.
intptr_t recordingProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    seen.push_back({message, wparam, lparam});
    if (message == msgPaint) {
        const Window::Paint paint = window.beginPaint();
        window.endPaint(paint);
    }
    if (message == msgEraseBackground) {
        reinterpret_cast<platform::gdi::DeviceContext*>(wparam)->fillRect(
            window.clientRect(), platform::gdi::StockBrush::Black);
        return 1;
    }
    return 0;
}

bool sawMessage(uint32_t message) {
    for (const Seen& s : seen) {
        if (s.message == message) {
            return true;
        }
    }
    return false;
}

// Lets Qt run until done or the time is up.
bool processUntil(const std::function<bool()>& done, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtSaverWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::ensureApplication();
        seen.clear();
    }
};

TEST_F(QtSaverWindowTest, TheMenuShowsTheResourceItemsAndReturnsTheChosenCommand) {
    saver::Menu* bar = saver::loadMenu(saver::saverMenuId);
    ASSERT_NE(bar, nullptr);
    const saver::Menu& popup = *bar->subMenu(0);
    std::unique_ptr<QMenu> menu = platform::qt::buildQMenu(popup, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 9);
    const char* texts[] = {
        "Feed &Biots", "", "&World Status", "&Change Settings...", "", "&Start New...",
        "Pa&use",      "", "E&xit"};
    const uint32_t commands[] = {40009, 0, 40019, 40018, 0, 40007, 40002, 0, 8};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(actions[i]->isSeparator(), commands[i] == 0) << i;
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->text().toStdString(), texts[i]) << i;
            EXPECT_EQ(actions[i]->data().toUInt(), commands[i]) << i;
        }
    }

    // The user chooses "E&xit" by its mnemonic while the menu runs.
    QTimer::singleShot(50, [] {
        QWidget* shown = QApplication::activePopupWidget();
        ASSERT_NE(shown, nullptr);
        QTest::keyClick(shown, Qt::Key_X);
    });
    EXPECT_EQ(platform::qt::execMenu(popup, QPoint(10, 10), nullptr), saver::commandExit);

    QTimer::singleShot(50, [] {
        if (QWidget* shown = QApplication::activePopupWidget()) {
            QTest::keyClick(shown, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(platform::qt::execMenu(popup, QPoint(10, 10), nullptr), 0u);
    saver::destroyMenu(bar);
}

TEST_F(QtSaverWindowTest, TheHostPostsTheChosenCommandToTheWindow) {
    QtSaverWindow window(recordingProc, QtSaverWindow::Kind::Normal, 200, 150);
    platform::qt::QtSaverHost host;
    saver::Menu* bar = saver::loadMenu(saver::saverMenuId);
    bar->setItemText(saver::commandPause, "Contin&ue");
    QTimer::singleShot(50, [] {
        QMenu* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->actions()[6]->text().toStdString(), "Contin&ue");
        QTest::keyClick(shown, Qt::Key_U);
    });
    host.trackPopupMenu(*bar->subMenu(0), {20, 20}, window);
    saver::destroyMenu(bar);
    EXPECT_FALSE(sawMessage(msgCommand)) << "the command comes after the menu";
    ASSERT_TRUE(processUntil([] { return sawMessage(msgCommand); }));
    EXPECT_EQ(seen.back().wparam, saver::commandPause);
}

TEST_F(QtSaverWindowTest, AFrameIsPresentedUnscaledAndOnlyWhereItChanged) {
    QtSaverWindow window(recordingProc, QtSaverWindow::Kind::Normal, 320, 240);
    window.widget()->resize(320, 240);
    window.create();
    window.widget()->show();
    ASSERT_TRUE(processUntil([] { return sawMessage(msgEraseBackground); }))
        << "the first show paints and erases";
    EXPECT_EQ(window.clientRect().right, 320);
    EXPECT_EQ(window.clientRect().bottom, 240);
    window.present();

    platform::gdi::DeviceContext* dc = window.getDC();
    platform::gdi::Pen* pen = platform::gdi::createPen({255, 0, 0});
    platform::gdi::Pen* old = dc->selectPen(pen);
    dc->moveTo(10, 20);
    dc->lineTo(110, 20);
    dc->selectPen(old);
    platform::gdi::deletePen(pen);
    window.releaseDC(dc);

    window.present();
    EXPECT_EQ(window.image().pixel(10, 20), 0xFFFF0000u);
    EXPECT_EQ(window.image().pixel(109, 20), 0xFFFF0000u);
    EXPECT_EQ(window.image().pixel(110, 20), 0xFF000000u) << "a line leaves its last pixel";
    EXPECT_EQ(window.image().pixel(10, 21), 0xFF000000u);

    // What the widget shows, through Qt's own painting.
    ASSERT_TRUE(processUntil([&] {
        const QImage shown = window.widget()->grab().toImage();
        return shown.pixel(50, 20) == 0xFFFF0000u;
    }));
    const QImage shown = window.widget()->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(shown.pixel(50, 21), 0xFF000000u);
    window.destroyWindow();
    EXPECT_TRUE(sawMessage(msgDestroy));
}

TEST_F(QtSaverWindowTest, TheFramebufferFollowsTheWidgetAndIsPaintedAgain) {
    QtSaverWindow window(recordingProc, QtSaverWindow::Kind::Normal, 320, 240);
    window.widget()->resize(320, 240);
    window.create();
    window.widget()->show();
    ASSERT_TRUE(processUntil([] { return sawMessage(msgPaint); }));
    seen.clear();
    window.widget()->resize(400, 300);
    ASSERT_TRUE(processUntil([] { return sawMessage(msgEraseBackground); }));
    EXPECT_EQ(window.clientRect().right, 400);
    EXPECT_EQ(window.clientRect().bottom, 300);
    window.present();
    EXPECT_EQ(window.image().size(), QSize(400, 300));
}

TEST_F(QtSaverWindowTest, MessagesPostedFromAnotherThreadArriveInOrderThenTheQuit) {
    QtSaverWindow window(recordingProc, QtSaverWindow::Kind::Normal, 100, 100);
    std::thread poster([&] {
        for (uintptr_t i = 0; i < 200; ++i) {
            window.postMessage(msgCommand, i, 0);
        }
        window.postMessage(msgQuit, 3, 0);
    });
    poster.join();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(-1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 3);
    std::vector<uintptr_t> commands;
    for (const Seen& s : seen) {
        if (s.message == msgCommand) {
            commands.push_back(s.wparam);
        }
    }
    ASSERT_EQ(commands.size(), 200u);
    for (uintptr_t i = 0; i < 200; ++i) {
        EXPECT_EQ(commands[i], i);
    }
}

TEST_F(QtSaverWindowTest, OnlyANormalWindowAcceptsAPlacement) {
    QtSaverWindow normal(recordingProc, QtSaverWindow::Kind::Normal, 320, 240);
    QtSaverWindow fullScreen(recordingProc, QtSaverWindow::Kind::FullScreen, 320, 240);
    WindowPlacement placement;
    placement.normalLeft = 10;
    placement.normalTop = 20;
    placement.normalRight = 250;
    placement.normalBottom = 200;
    EXPECT_FALSE(fullScreen.setPlacement(placement));
    EXPECT_TRUE(normal.setPlacement(placement));
    EXPECT_EQ(normal.clientRect().right, 240) << "the loader reads the new size at once";
    EXPECT_EQ(normal.clientRect().bottom, 180);
    ASSERT_TRUE(processUntil([&] { return normal.widget()->width() == 240; }));
    WindowPlacement back;
    EXPECT_TRUE(normal.getPlacement(back));
    EXPECT_EQ(back.length, 44u);
    EXPECT_EQ(back.normalRight - back.normalLeft, 240);

    WindowPlacement damaged = placement;
    damaged.normalRight = damaged.normalLeft - 5;
    EXPECT_FALSE(normal.setPlacement(damaged));
    damaged = placement;
    damaged.normalLeft = 1 << 30; // off every screen
    damaged.normalRight = damaged.normalLeft + 100;
    EXPECT_FALSE(normal.setPlacement(damaged));
}

// The full-screen saver and the embedded hack save the placement they were offered, not their
// own, so a watching window opened afterwards is not screen-sized; a size given on the command
// line wins over the stored one.
TEST_F(QtSaverWindowTest, OnlyTheWatchingWindowRecordsWhereItIs) {
    WindowPlacement stored;
    stored.normalLeft = 30;
    stored.normalTop = 40;
    stored.normalRight = 430;
    stored.normalBottom = 340;
    for (const auto kind : {QtSaverWindow::Kind::FullScreen, QtSaverWindow::Kind::Embedded}) {
        QtSaverWindow window(recordingProc, kind, 1024, 768);
        WindowPlacement saved;
        ASSERT_TRUE(window.getPlacement(saved));
        EXPECT_EQ(saved.normalRight - saved.normalLeft, 0) << "nothing stored: no placement";
        EXPECT_FALSE(window.setPlacement(stored));
        ASSERT_TRUE(window.getPlacement(saved));
        EXPECT_EQ(saved.length, 44u);
        EXPECT_EQ(saved.normalLeft, 30);
        EXPECT_EQ(saved.normalBottom, 340);
        EXPECT_EQ(window.clientRect().right, 1024) << "the window keeps its own size";
    }
    QtSaverWindow sized(recordingProc, QtSaverWindow::Kind::Normal, 640, 480);
    sized.keepGivenSize();
    EXPECT_FALSE(sized.setPlacement(stored));
    EXPECT_EQ(sized.clientRect().right, 640);
}

TEST_F(QtSaverWindowTest, CursorsComeFromTheResourcesWithTheirCentreAsHotspot) {
    const QCursor punish = platform::qt::qtCursor(saver::Cursor{112});
    EXPECT_EQ(punish.shape(), Qt::BitmapCursor);
    EXPECT_EQ(punish.pixmap().size(), QSize(32, 32));
    EXPECT_EQ(punish.hotSpot(), QPoint(16, 16));
    EXPECT_EQ(platform::qt::qtCursor(saver::Cursor{}).shape(), Qt::BlankCursor);
    EXPECT_EQ(platform::qt::qtCursor(saver::Cursor{saver::arrowCursorId}).shape(), Qt::ArrowCursor);
}

TEST_F(QtSaverWindowTest, MessageBoxesCarryTheCaptionIconAndButtons) {
    platform::qt::QtMessageBoxBackend backend;
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle().toStdString(), "Quorvane 3.14");
        EXPECT_EQ(box->text().toStdString(), "Population already erased.");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(backend.show(nullptr, "Population already erased.", "Quorvane 3.14",
                           MessageIcon::Warning, MessageButtons::Ok),
              MessageAnswer::Ok);
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(backend.show(nullptr, "Install?", "Quorvane 3.14", MessageIcon::Question,
                           MessageButtons::YesNo),
              MessageAnswer::Yes);
}

// A program that leaves everything to the library's default processing.
intptr_t passingProc(Window& window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    seen.push_back({message, wparam, lparam});
    return saver::defaultSaverProc(window, message, wparam, lparam);
}

TEST_F(QtSaverWindowTest, ClosingTheWindowTakesItDownThroughItsProcedure) {
    platform::qt::QtSaverHost host;
    saver::configureSaver(saver::Hosting::Watch, &host, passingProc);
    QtSaverWindow window(saver::saverWindowProc, QtSaverWindow::Kind::Normal, 200, 150);
    window.create();
    window.widget()->show();
    ASSERT_TRUE(processUntil([] { return sawMessage(msgPaint); }));
    window.widget()->close(); // the close box
    EXPECT_TRUE(sawMessage(msgClose));
    EXPECT_TRUE(sawMessage(msgDestroy));
    EXPECT_TRUE(window.destroyed());
    EXPECT_FALSE(window.widget()->isVisible());
    saver::configureSaver(saver::Hosting::Watch, nullptr, nullptr);
}

} // namespace

} // namespace quorvane
