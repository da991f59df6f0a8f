#include "platform/qt/QtMenu.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QString>

namespace quorvane {

namespace platform::qt {
namespace {

void fill(QMenu& menu, const saver::Menu& popup) {
    for (int32_t i = 0; i < popup.itemCount(); ++i) {
        const saver::MenuItem& item = popup.item(i);
        if (item.separator) {
            menu.addSeparator();
        } else if (item.popup) {
            fill(*menu.addMenu(QString::fromStdString(item.text)), *item.popup);
        } else {
            QAction* action = menu.addAction(QString::fromStdString(item.text));
            action->setData(static_cast<uint>(item.command));
            action->setEnabled(item.enabled);
        }
    }
}

} // namespace

std::unique_ptr<QMenu> buildQMenu(const saver::Menu& popup, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    fill(*menu, popup);
    return menu;
}

uint32_t execMenu(const saver::Menu& popup, const QPoint& at, QWidget* parent) {
    std::unique_ptr<QMenu> menu = buildQMenu(popup, parent);
    QAction* chosen = menu->exec(at);
    return chosen != nullptr ? chosen->data().toUInt() : 0;
}

} // namespace platform::qt

} // namespace quorvane
