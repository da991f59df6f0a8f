// The paused world's tip in a real Qt window, offscreen: the shell's procedure over a running
// world, the world paused, the pointer resting on a biot. A picture of the window with its tip
// is saved to look at.
#include "biots/Biot.h"
#include "platform/qt/QtSaverHost.h"
#include "platform/qt/QtSaverWindow.h"
#include "platform/saver/SaverLibrary.h"
#include "registry/RegistryKey.h"
#include "shell/SaverWindow.h"
#include "tests/qt/QtTestSupport.h"
#include "world/BiotDescription.h"
#include "world/World.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

// Qt's keyword macro would swallow the World's field of that name.
#undef slots

namespace quorvane {

namespace {

namespace saver = platform::saver;
using platform::qt::QtSaverWindow;

bool processUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

void movePointer(QWidget* widget, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

QWidget* tipWidget() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

TEST(QtBiotTip, RestingOnABiotOfAPausedWorldShowsItsDescription) {
    qttest::ensureApplication();
    ASSERT_TRUE(theSaverKey().writeInt("sound", 0));
    platform::qt::QtSaverHost host;
    saver::configureSaver(saver::Hosting::Watch, &host, screenSaverProc);
    {
        QtSaverWindow window(saver::saverWindowProc, QtSaverWindow::Kind::Normal, 480, 320);
        window.create();
        window.widget()->show();
        ASSERT_TRUE(processUntil([] {
            World* w = shellState().theWorld.get();
            return w != nullptr && w->halted.load() == 0 && w->frameCount > 200;
        }));
        World& world = *shellState().theWorld;
        world.togglePause();
        ASSERT_EQ(world.paused, 1);
        window.present();

        // A grown biot, the one nearest the window's upper left quarter, so its tip fits.
        const Biot* biot = nullptr;
        const platform::gdi::PixelRect client = window.clientRect();
        auto away = [&](const Biot* b) {
            return std::abs(b->left - client.right / 4) + std::abs(b->top - client.bottom / 4);
        };
        for (const std::unique_ptr<Biot>& slot : world.slots) {
            const Biot* b = slot.get();
            if (b != nullptr && b->right - b->left > 10 &&
                (biot == nullptr || away(b) < away(biot))) {
                biot = b;
            }
        }
        ASSERT_NE(biot, nullptr);
        const double ratio = window.widget()->devicePixelRatioF();
        const QPoint centre(int(((biot->left + biot->right) / 2) / ratio),
                            int(((biot->top + biot->bottom) / 2) / ratio));
        movePointer(window.widget(), centre);
        QApplication::processEvents();
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text().toStdString(), describeBiot(*biot).text());

        // The window with its tip, as the user sees them.
        if (QWidget* tip = tipWidget()) {
            const QPoint tipAt = window.widget()->mapFromGlobal(tip->pos());
            const QRect all = window.widget()->rect().united(QRect(tipAt, tip->size()));
            QImage picture(all.size(), QImage::Format_RGB32);
            picture.fill(Qt::darkGray);
            QPainter painter(&picture);
            painter.drawPixmap(-all.topLeft(), window.widget()->grab());
            painter.drawPixmap(tipAt - all.topLeft(), tip->grab());
            painter.end();
            const QString folder = QStringLiteral(QUOR_BINARY_DIR "/screenshots");
            QDir().mkpath(folder);
            EXPECT_TRUE(picture.save(folder + "/paused-biot-tip.png"));
        } else {
            ADD_FAILURE() << "no tip on screen";
        }

        world.togglePause();
        movePointer(window.widget(), centre);
        EXPECT_TRUE(processUntil([] { return !QToolTip::isVisible(); }))
            << "gone once the world runs again";
        window.destroyWindow();
    }
    saver::configureSaver(saver::Hosting::Watch, nullptr, nullptr);
}

} // namespace

} // namespace quorvane
