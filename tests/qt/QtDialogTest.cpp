// The Qt dialog backend, offscreen: widgets built from the template, Enter, Escape and the close
// box, timers, nested dialogs, and pictures of our dialogs to look at.
#include "platform/qt/QtDialog.h"

#include "base/RandomSource.h"
#include "platform/dialog/Dialog.h"
#include "settings/SettingsDialog.h"
#include "settings/StartDialog.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quorvane {

using namespace platform::dialog;
using platform::qt::controlWidget;
using platform::qt::QtDialogBackend;

namespace {

class QtDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::ensureApplication();
        auto owned = std::make_unique<QtDialogBackend>();
        backend = owned.get();
        previous = installDialogBackend(std::move(owned));
    }
    void TearDown() override { installDialogBackend(std::move(previous)); }

    QtDialogBackend* backend = nullptr;
    std::unique_ptr<DialogBackend> previous;
};

DialogTemplate sampleTemplate(int32_t id) {
    DialogTemplate t;
    t.id = id;
    t.title = "Sample";
    t.fontName = "Comic Sans MS";
    t.width = 200;
    t.height = 100;
    t.controls = {
        {idStatic, ControlKind::GroupBox, "Frame", 2, 2, 196, 96, styleAlignCentre},
        {10, ControlKind::RadioButton, "A", 8, 14, 40, 10, styleGroupStart},
        {11, ControlKind::RadioButton, "B", 8, 26, 40, 10},
        {30, ControlKind::CheckBox, "Check", 60, 14, 50, 10},
        {40, ControlKind::Edit, "", 60, 28, 50, 12, styleDigitsOnly, 4},
        {50, ControlKind::DropDownList, "", 120, 14, 60, 50},
        {60, ControlKind::StaticText, "right", 120, 30, 60, 8, styleAlignRight},
        {70, ControlKind::PushButton, "Nested", 8, 78, 40, 14},
        {80, ControlKind::Icon, "", 60, 44, 0, 0, styleNone, 0, 139},
        {idOk, ControlKind::DefaultPushButton, "OK", 150, 78, 40, 14},
        {idCancel, ControlKind::PushButton, "Cancel", 100, 78, 40, 14},
    };
    return t;
}

struct SampleProcedure : DialogProcedure {
    int32_t commands = 0;
    int32_t lastCommand = 0;
    int32_t ticks = 0;
    int32_t nestedResult = -1;
    bool timerInInit = false;
    bool endInInit = false;

    void onInit(Dialog& dialog) override {
        dialog.comboAddString(50, "one");
        dialog.comboAddString(50, "two");
        dialog.comboSetSelection(50, 1);
        if (timerInInit) {
            dialog.setTimer(275, 10);
        }
        if (endInInit) {
            dialog.endDialog(2);
        }
    }
    void onCommand(Dialog& dialog, int32_t id, int32_t) override {
        ++commands;
        lastCommand = id;
        if (id == idOk) {
            dialog.endDialog(1);
        } else if (id == idCancel) {
            dialog.endDialog(0);
        } else if (id == 70) {
            SampleProcedure inner;
            nestedResult = runModal(sampleTemplate(2), inner, dialog.owner());
        }
    }
    void onTimer(Dialog& dialog, uint32_t id) override {
        if (id == 275 && ++ticks == 3) {
            dialog.endDialog(5);
        }
    }
};

TEST_F(QtDialogTest, BuildsTheControlsOfTheTemplate) {
    SampleProcedure procedure;
    backend->whenOpened(1, [](QDialog& widget, Dialog& dialog) {
        EXPECT_EQ(widget.windowTitle(), "Sample");
        auto* combo = qobject_cast<QComboBox*>(controlWidget(widget, 50));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentText(), "two");
        auto* edit = qobject_cast<QLineEdit*>(controlWidget(widget, 40));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "1x2345");
        EXPECT_EQ(dialog.getItemText(40), "1234") << "digits only, limited to four";
        auto* label = qobject_cast<QLabel*>(controlWidget(widget, 60));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        auto* icon = qobject_cast<QLabel*>(controlWidget(widget, 80));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32))
            << "icon 139 from the resources";
        auto* group = widget.findChild<QGroupBox*>();
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->alignment() & Qt::AlignHCenter);

        dialog.checkButton(10, true);
        QWidget* radio = controlWidget(widget, 11);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2));
        EXPECT_FALSE(dialog.isButtonChecked(10));
        EXPECT_TRUE(dialog.isButtonChecked(11));
        dialog.checkButton(11, false);
        EXPECT_FALSE(dialog.isButtonChecked(11)) << "a radio group may have none checked";

        dialog.enableItem(idOk, false);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(widget.isVisible()) << "a disabled default button ignores Enter";
        dialog.enableItem(idOk, true);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(runModal(sampleTemplate(1), procedure, nullptr), 1);
    EXPECT_EQ(procedure.lastCommand, idOk);
}

// On a screen of two device pixels to a unit an icon is drawn from its image of twice the size,
// not scaled up from the small one, and it takes the same room.
TEST_F(QtDialogTest, AHighDensityScreenGetsTheIconDrawnAtTwiceTheSize) {
    for (const int32_t id : {135, 136, 137, 138, 139}) {
        SCOPED_TRACE(id);
        const QPixmap sharp = platform::qt::iconPixmap(id, 2.0);
        ASSERT_FALSE(sharp.isNull());
        EXPECT_EQ(sharp.size(), QSize(64, 64));
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), QSize(32, 32));
        const QPixmap plain = platform::qt::iconPixmap(id, 1.0);
        EXPECT_EQ(plain.size(), QSize(32, 32));
        EXPECT_EQ(plain.devicePixelRatio(), 1.0);
    }
    EXPECT_TRUE(platform::qt::iconPixmap(4711, 2.0).isNull());
}

TEST_F(QtDialogTest, EscapeAndTheCloseBoxSendCancel) {
    SampleProcedure escaped;
    backend->whenOpened(1,
                        [](QDialog& widget, Dialog&) { QTest::keyClick(&widget, Qt::Key_Escape); });
    EXPECT_EQ(runModal(sampleTemplate(1), escaped, nullptr), 0);
    EXPECT_EQ(escaped.lastCommand, idCancel);

    SampleProcedure closed;
    backend->whenOpened(1, [](QDialog& widget, Dialog&) { widget.close(); });
    EXPECT_EQ(runModal(sampleTemplate(1), closed, nullptr), 0);
    EXPECT_EQ(closed.lastCommand, idCancel);
    EXPECT_EQ(closed.commands, 1) << "one Cancel, no second one while closing";
}

TEST_F(QtDialogTest, TimersNestingAndEndingInInit) {
    SampleProcedure timed;
    timed.timerInInit = true;
    EXPECT_EQ(runModal(sampleTemplate(1), timed, nullptr), 5);
    EXPECT_EQ(timed.ticks, 3);

    SampleProcedure outer;
    backend->whenOpened(1, [this](QDialog& widget, Dialog& dialog) {
        backend->whenOpened(2, [&widget](QDialog& inner, Dialog&) {
            EXPECT_EQ(inner.parentWidget(), &widget) << "the open dialog owns the new one";
            QTest::keyClick(&inner, Qt::Key_Return);
        });
        QTest::mouseClick(controlWidget(widget, 70), Qt::LeftButton);
        EXPECT_TRUE(widget.isVisible());
        dialog.endDialog(3);
    });
    EXPECT_EQ(runModal(sampleTemplate(1), outer, nullptr), 3);
    EXPECT_EQ(outer.nestedResult, 1);

    SampleProcedure early;
    early.endInInit = true;
    EXPECT_EQ(runModal(sampleTemplate(1), early, nullptr), 2);
}

TEST_F(QtDialogTest, StartDialogEnterStartsWithTheTypedSeed) {
    RandomSource first; // as the World would have been, so the dialog's own one seeds nothing
    RandomSource::seed(777);
    backend->whenOpened(settings::startDialogId, [](QDialog& widget, Dialog& dialog) {
        EXPECT_EQ(widget.windowTitle(), "How would you like to start?");
        EXPECT_EQ(dialog.getItemText(settings::idSeedField), "777");
        EXPECT_EQ(dialog.getItemText(settings::idStartRandomly), "Start randomly");
        auto* seedButton =
            qobject_cast<QPushButton*>(controlWidget(widget, settings::idStartWithSeed));
        ASSERT_NE(seedButton, nullptr);
        EXPECT_EQ(seedButton->text(), "Start with seed");
        EXPECT_TRUE(seedButton->isDefault());
        qttest::saveScreenshot(widget, "start-dialog.png");
        auto* edit = qobject_cast<QLineEdit*>(controlWidget(widget, settings::idSeedField));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, "42");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    settings::StartChoice choice = settings::chooseStart(nullptr);
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.seed, 42u);
}

} // namespace

namespace {

// Every control of the settings dialog with its text, as the Qt backend builds it.
TEST_F(QtDialogTest, SettingsDialogHasEveryControlWithItsText) {
    TemporaryHome home;
    backend->whenOpened(settings::settingsDialogId, [](QDialog& widget, Dialog& dialog) {
        EXPECT_EQ(widget.windowTitle(), "Quorvane 3.14 Settings");
        const std::pair<int32_t, const char*> buttons[] = {
            {1000, "Start with a new population"},
            {1001, "Stay with current population"},
            {1013, "Erase Current Population"},
            {1006, "Turn off sounds"},
            {1039, "Use Mouse"},
            {1038, "Flicker free display (slower)"},
            {1032, "Allow parent to attack child"},
            {1033, "Allow siblings to battle"},
            {1035, "Asexual"},
            {1036, "Sexual"},
            {1037, "Both asexual and sexual"},
            {1011, "Allow single segment change"},
            {1008, "Allow radial color change"},
            {1010, "Allow complete color change"},
            {1046, "&Network..."},
            {1, "OK"},
            {2, "Cancel"},
            {1020, "Need &Help?"},
        };
        for (const auto& [id, text] : buttons) {
            auto* button = qobject_cast<QAbstractButton*>(controlWidget(widget, id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_EQ(button->text().toStdString(), text) << id;
            EXPECT_TRUE(button->isVisible()) << id;
        }
        EXPECT_TRUE(qobject_cast<QPushButton*>(controlWidget(widget, 1))->isDefault());

        const std::pair<int32_t, int> lists[] = {{1021, 8}, {1007, 8}, {1023, 5}, {1018, 5},
                                                 {1019, 6}, {1017, 5}, {1014, 7}, {1090, 5}};
        for (const auto& [id, count] : lists) {
            auto* combo = qobject_cast<QComboBox*>(controlWidget(widget, id));
            ASSERT_NE(combo, nullptr) << id;
            EXPECT_EQ(combo->count(), count) << id;
            EXPECT_GE(combo->currentIndex(), 0) << id;
        }
        EXPECT_EQ(dialog.comboGetText(1014, 6), "Too  Slow");

        QStringList labels;
        for (QLabel* label : widget.findChildren<QLabel*>()) {
            labels << label->text();
        }
        for (const char* text :
             {"Mutation rate:", "Starting population:", "Friction:", "Solar Intensity:",
              "Life Span:", "Regeneration Cost:", "Regeneration Rate:", "Speed:", "In General:",
              "Behaviors:", "Reproduction:", "Color Reactions:", "World name:"}) {
            EXPECT_TRUE(labels.contains(text)) << text;
        }
        QStringList groups;
        for (QGroupBox* group : widget.findChildren<QGroupBox*>()) {
            groups << group->title();
        }
        for (const char* text : {"For each session:", "Environment", "Options", "Linked worlds"}) {
            EXPECT_TRUE(groups.contains(text)) << text;
        }

        // No control pokes out of the dialog, and no text is cut off.
        for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(widget.rect().contains(child->geometry()))
                << child->objectName().toStdString();
            if (auto* button = qobject_cast<QPushButton*>(child)) {
                QString shown = button->text().remove('&');
                EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(shown) + 8)
                    << button->text().toStdString();
            } else if (auto* box = qobject_cast<QAbstractButton*>(child)) {
                EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
            }
            if (auto* combo = qobject_cast<QComboBox*>(child)) {
                EXPECT_GE(combo->width(), combo->sizeHint().width())
                    << combo->objectName().toStdString();
            }
            if (auto* label = qobject_cast<QLabel*>(child); label && !label->text().isEmpty()) {
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                    << label->text().toStdString();
            }
        }
        qttest::saveScreenshot(widget, "settings-dialog.png");
        QTest::keyClick(&widget, Qt::Key_Escape);
    });
    EXPECT_EQ(settings::runSettingsDialog(nullptr, nullptr), 0);
}

} // namespace

namespace {

// A template with the look of the network settings: a frame with a centred title, icons,
// checked boxes, limited edits and a disabled heading. A picture to check the layer by eye.
TEST_F(QtDialogTest, ANetworkStyleTemplateLooksRight) {
    DialogTemplate t;
    t.id = 132;
    t.title = "Network Settings";
    t.fontName = "Comic Sans MS";
    t.width = 279;
    t.height = 163;
    t.controls = {
        {idStatic, ControlKind::GroupBox, "Connecting biots together, one world at a time", 5, 4,
         219, 153, styleAlignCentre},
        {1047, ControlKind::CheckBox, "I want to connect  biot worlds!", 19, 19, 102, 10},
        {idStatic, ControlKind::Icon, "", 18, 35, 0, 0, styleNone, 0, 139},
        {1048, ControlKind::CheckBox, "I'll accept connections at:", 51, 39, 110, 9},
        {1010, ControlKind::StaticText, "", 62, 48, 160, 8},
        {1058, ControlKind::StaticText,
         "Connect the sides of my world to these Internet addresses:", 18, 63, 189, 8,
         styleDisabled},
        {idStatic, ControlKind::Icon, "", 18, 77, 0, 0, styleNone, 0, 135},
        {1069, ControlKind::CheckBox, "&Top", 51, 80, 27, 10},
        {1052, ControlKind::Edit, "", 93, 78, 104, 13, styleNone, 47},
        {idStatic, ControlKind::Icon, "", 18, 96, 0, 0, styleNone, 0, 136},
        {1070, ControlKind::CheckBox, "&Bottom", 51, 98, 36, 10},
        {1053, ControlKind::Edit, "", 93, 96, 104, 13, styleNone, 47},
        {idOk, ControlKind::DefaultPushButton, "OK", 230, 89, 43, 14},
        {idCancel, ControlKind::PushButton, "Cancel", 230, 114, 43, 14},
        {1020, ControlKind::PushButton, "Help", 230, 139, 43, 14},
    };
    struct Procedure : DialogProcedure {
        void onInit(Dialog& dialog) override {
            dialog.setItemText(1010, "saturn (192.168.1.20)");
            dialog.checkButton(1047, true);
            dialog.checkButton(1069, true);
            dialog.setItemText(1052, "peer.example.org");
            dialog.enableItem(1053, false);
        }
        void onCommand(Dialog& dialog, int32_t id, int32_t) override {
            if (id == idOk || id == idCancel) {
                dialog.endDialog(id == idOk ? 1 : 0);
            }
        }
    } procedure;
    backend->whenOpened(132, [](QDialog& widget, Dialog& dialog) {
        EXPECT_FALSE(dialog.isItemEnabled(1058));
        auto* edit = qobject_cast<QLineEdit*>(controlWidget(widget, 1052));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), 47);
        QWidget* connect = controlWidget(widget, 1047);
        EXPECT_GE(connect->width(), connect->sizeHint().width()) << "a long text gets room";
        qttest::saveScreenshot(widget, "network-style-template.png");
        widget.close();
    });
    EXPECT_EQ(runModal(t, procedure, nullptr), 0);
}

} // namespace

} // namespace quorvane
