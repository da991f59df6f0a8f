#include "platform/qt/QtSaverHost.h"

#include "platform/qt/QtCursor.h"
#include "platform/qt/QtMenu.h"
#include "platform/qt/QtSaverWindow.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cmath>

namespace quorvane {

namespace platform::qt {

namespace {

constexpr int retryDestroyMs = 20;
constexpr int maxClosings = 16; // nested menus and dialogs closed in one turn at most

// True while a menu or modal dialog runs its own event loop over the window.
bool nestedLoopRunning() {
    return QThread::currentThread()->loopLevel() > 1 ||
           QApplication::activePopupWidget() != nullptr ||
           QApplication::activeModalWidget() != nullptr;
}

void closeMenusAndDialogs() {
    for (int i = 0; i < maxClosings && QApplication::activePopupWidget() != nullptr; ++i) {
        QApplication::activePopupWidget()->close();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close(); // a dialog takes this as its Cancel
    }
}

} // namespace

void QtSaverHost::setCursor(window::Window& window, saver::Cursor cursor) {
    if (QWidget* widget = saverWidget(&window)) {
        widget->setCursor(qtCursor(cursor));
    }
}

void QtSaverHost::trackPopupMenu(const saver::Menu& popup, saver::ScreenPoint at,
                                 window::Window& owner) {
    const uint32_t command = execMenu(popup, QPoint(at.x, at.y), saverWidget(&owner));
    if (command != 0) {
        owner.postMessage(window::msgCommand, command, 0);
    }
}

saver::ScreenPoint QtSaverHost::clientToScreen(window::Window& window, saver::ScreenPoint client) {
    QWidget* widget = saverWidget(&window);
    if (widget == nullptr) {
        return client;
    }
    const double ratio = widget->devicePixelRatioF();
    const QPoint global = widget->mapToGlobal(
        QPoint(int(std::lround(client.x / ratio)), int(std::lround(client.y / ratio))));
    return {global.x(), global.y()};
}

std::optional<saver::ScreenPoint> QtSaverHost::pointerPosition() {
    const QPoint at = QCursor::pos();
    return saver::ScreenPoint{at.x(), at.y()};
}

void QtSaverHost::destroyWindow(window::Window& window) {
    QtSaverWindow* saverWindow = qtSaverWindow(&window);
    if (saverWindow == nullptr || saverWindow->destroyed()) {
        return;
    }
    if (!saverWindow->detached() && nestedLoopRunning()) {
        closeMenusAndDialogs();
        QTimer::singleShot(retryDestroyMs, saverWindow->widget(),
                           [this, saverWindow] { destroyWindow(*saverWindow); });
        return;
    }
    saverWindow->destroyWindow();
}

} // namespace platform::qt

} // namespace quorvane
