#include "platform/qt/QtInstallerPrompts.h"

#include "tests/qt/QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quorvane {

using platform::window::MessageAnswer;
using platform::window::MessageButtons;
using platform::window::MessageIcon;
using platform::window::ScriptedAnswers;

namespace {

struct SeenBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Once the box is up, notes what it shows and then does act to it.
void whenShown(SeenBox& seen, std::function<void(QMessageBox&)> act) {
    QTimer::singleShot(0, [&seen, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "no message box is shown";
        seen = {box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                box->textFormat()};
        if (act) {
            act(*box);
        }
    });
}

class QtInstallerPromptsTest : public ::testing::Test {
protected:
    void SetUp() override { qttest::ensureApplication(); }
};

TEST_F(QtInstallerPromptsTest, QuestionsShowYesAndNoAndReturnTheButtonPressed) {
    auto prompts = platform::qt::makeQtInstallerPrompts("installer", std::nullopt);
    ASSERT_NE(prompts, nullptr) << "an application exists, so boxes can be shown";

    SeenBox seen;
    whenShown(seen, [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(prompts->show(nullptr, " Would you like to install the Quorvane screen saver too?",
                            "Quorvane 3.14", MessageIcon::Question, MessageButtons::YesNo),
              MessageAnswer::Yes);
    EXPECT_EQ(seen.text, " Would you like to install the Quorvane screen saver too?");
    EXPECT_EQ(seen.title, "Quorvane 3.14");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.format, Qt::PlainText);

    whenShown(seen, [](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    EXPECT_EQ(
        prompts->show(nullptr, "Q?", "Quorvane 3.14", MessageIcon::Question, MessageButtons::YesNo),
        MessageAnswer::No);

    whenShown(seen, [](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(
        prompts->show(nullptr, "Q?", "Quorvane 3.14", MessageIcon::Question, MessageButtons::YesNo),
        MessageAnswer::No)
        << "closing the box is No";
}

TEST_F(QtInstallerPromptsTest, OtherBoxesShowTheirIconAndAnOkButton) {
    auto prompts = platform::qt::makeQtInstallerPrompts("installer", std::nullopt);
    ASSERT_NE(prompts, nullptr);
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    };
    for (Case c : {Case{MessageIcon::Warning, QMessageBox::Warning},
                   Case{MessageIcon::Information, QMessageBox::Information}}) {
        SeenBox seen;
        whenShown(seen, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
        EXPECT_EQ(prompts->show(nullptr, "Removed.\nNow delete it.", "Quorvane 3.14", c.icon,
                                MessageButtons::Ok),
                  MessageAnswer::Ok);
        EXPECT_EQ(seen.icon, c.shown);
        EXPECT_EQ(seen.buttons, QMessageBox::Ok);
        EXPECT_EQ(seen.text, "Removed.\nNow delete it.");
    }
}

TEST_F(QtInstallerPromptsTest, AScriptAnswersTheBoxesItShows) {
    auto prompts = platform::qt::makeQtInstallerPrompts(
        "installer", ScriptedAnswers({MessageAnswer::No, MessageAnswer::Yes}));
    ASSERT_NE(prompts, nullptr);
    SeenBox seen;
    whenShown(seen, nullptr);
    EXPECT_EQ(prompts->show(nullptr, "First?", "Quorvane 3.14", MessageIcon::Question,
                            MessageButtons::YesNo),
              MessageAnswer::No);
    EXPECT_EQ(seen.text, "First?") << "the box is shown before it is answered";
    EXPECT_EQ(prompts->show(nullptr, "Done.", "Quorvane 3.14", MessageIcon::Information,
                            MessageButtons::Ok),
              MessageAnswer::Ok);
    EXPECT_EQ(prompts->show(nullptr, "Second?", "Quorvane 3.14", MessageIcon::Question,
                            MessageButtons::YesNo),
              MessageAnswer::Yes);
}

} // namespace

} // namespace quorvane
