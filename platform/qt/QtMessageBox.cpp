#include "platform/qt/QtMessageBox.h"

#include "platform/qt/QtDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvane {

namespace platform::qt {

using namespace platform::window;

QtMessageBoxBackend::QtMessageBoxBackend(OwnerWidget ownerWidget)
    : ownerWidget_(std::move(ownerWidget)) {}

MessageAnswer QtMessageBoxBackend::show(Window* owner, const std::string& text,
                                        const std::string& caption, MessageIcon icon,
                                        MessageButtons buttons) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None:
        qtIcon = QMessageBox::NoIcon;
        break;
    case MessageIcon::Information:
        qtIcon = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        qtIcon = QMessageBox::Warning;
        break;
    case MessageIcon::Question:
        qtIcon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    switch (buttons) {
    case MessageButtons::Ok:
        qtButtons = QMessageBox::Ok;
        break;
    case MessageButtons::YesNo:
        qtButtons = QMessageBox::Yes | QMessageBox::No;
        break;
    }
    QWidget* parent = ownerWidget_ ? ownerWidget_(owner) : nullptr;
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    QMessageBox box(qtIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    qtButtons, parent);
    giveDialogWindowFlags(box);
    const int answer = box.exec();
    if (buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

} // namespace platform::qt

} // namespace quorvane
