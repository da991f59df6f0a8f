// The Network Settings and World Status dialogs as the Qt backend builds them, offscreen: every
// control inside the dialog, no text cut off, and a picture of each to look at.
#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "platform/dialog/Dialog.h"
#include "platform/qt/QtDialog.h"
#include "platform/window/HeadlessWindow.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TemporaryHome.h"
#include "world/World.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>

// Qt's keyword macro would swallow the link manager's field of that name.
#undef slots

namespace quorvane {

using namespace platform::dialog;
using platform::qt::controlWidget;
using platform::qt::QtDialogBackend;

namespace {

// Nothing pokes out of the dialog and no check box or label is narrower than its text.
void expectLaidOut(QDialog& widget) {
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(widget.rect().contains(child->geometry())) << child->objectName().toStdString();
        if (auto* box = qobject_cast<QAbstractButton*>(child)) {
            EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text().remove('&')))
                << box->text().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
        }
    }
}

intptr_t ignoreMessages(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

class QtNetworkDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::ensureApplication();
        auto owned = std::make_unique<QtDialogBackend>();
        backend = owned.get();
        previous = installDialogBackend(std::move(owned));
    }
    void TearDown() override { installDialogBackend(std::move(previous)); }

    TemporaryHome home;
    QtDialogBackend* backend = nullptr;
    std::unique_ptr<DialogBackend> previous;
    LinkManager links;
};

TEST_F(QtNetworkDialogsTest, NetworkSettingsDialog) {
    links.networkEnabled = 1;
    links.saveSettings();
    backend->whenOpened(132, [](QDialog& widget, Dialog& dialog) {
        EXPECT_EQ(widget.windowTitle(), "Network Settings");
        EXPECT_EQ(dialog.getItemText(1047), "I want to connect  biot worlds!");
        auto* edit = qobject_cast<QLineEdit*>(controlWidget(widget, 1050));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), 47);
        expectLaidOut(widget);
        qttest::saveScreenshot(widget, "network-settings-dialog.png");
        QTest::keyClick(&widget, Qt::Key_Escape);
    });
    EXPECT_EQ(runNetworkSettingsDialog(nullptr, links), 0);
}

TEST_F(QtNetworkDialogsTest, WorldStatusDialog) {
    platform::window::HeadlessWindow window(640, 480, ignoreMessages);
    World world(&window, &links);
    world.biotCount = 137;
    world.frameCount = 51200;
    links.networkEnabled = 1;
    links.listenEnabled = 1;
    ConnectionSlot& slot = links.slots[0];
    slot.side = 1;
    slot.requestedSide = 1;
    slot.status = LinkStatus::linked;
    slot.enteredCount = 12;
    slot.exitedCount = 9;
    std::snprintf(slot.peerName, sizeof slot.peerName, "Gaia");
    std::snprintf(slot.host, sizeof slot.host, "192.0.2.17");
    backend->whenOpened(134, [](QDialog& widget, Dialog& dialog) {
        EXPECT_EQ(widget.windowTitle(), "Status of your World to World Connections");
        EXPECT_EQ(dialog.getItemText(1012), "Gaia connected from 192.0.2.17");
        expectLaidOut(widget);
        qttest::saveScreenshot(widget, "world-status-dialog.png");
        QTest::keyClick(&widget, Qt::Key_Escape);
    });
    EXPECT_EQ(runStatusDialog(nullptr, &world, links), 0);
    links.releaseSlot(slot);
}

} // namespace

} // namespace quorvane
