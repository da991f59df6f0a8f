#include "platform/window/MessageBox.h"

#include "platform/window/RecordingMessageBox.h"
#include "platform/window/ScriptedAnswers.h"
#include "platform/window/TerminalMessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace quorvane {

using namespace platform::window;

namespace {

// A terminal with the given keyboard input, whose screen is read back as text.
class FakeTerminal {
public:
    explicit FakeTerminal(std::string input) : input_(std::move(input)) {
        in_ = fmemopen(input_.data(), input_.size(), "r");
        out_ = open_memstream(&screen_, &screenSize_);
    }
    ~FakeTerminal() {
        std::fclose(in_);
        std::fclose(out_);
        std::free(screen_);
    }
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    std::FILE* in() { return in_; }
    std::FILE* out() { return out_; }
    std::string screen() {
        std::fflush(out_);
        return std::string(screen_, screenSize_);
    }
    // How much of the input is still unread.
    long unread() { return static_cast<long>(input_.size()) - std::ftell(in_); }

private:
    std::string input_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    char* screen_ = nullptr;
    size_t screenSize_ = 0;
};

} // namespace

TEST(ScriptedAnswers, ParsesYesAndNoAndAnswersOnlyQuestions) {
    std::optional<ScriptedAnswers> script = ScriptedAnswers::parse(" Yes, n ,NO,y ");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->remaining(), 4u);
    EXPECT_EQ(script->answer(MessageButtons::YesNo), MessageAnswer::Yes);
    EXPECT_EQ(script->answer(MessageButtons::Ok), MessageAnswer::Ok) << "an OK box takes none";
    EXPECT_EQ(script->answer(MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(script->answer(MessageButtons::YesNo), MessageAnswer::No);
    EXPECT_EQ(script->answer(MessageButtons::YesNo), MessageAnswer::Yes);
    EXPECT_EQ(script->answer(MessageButtons::YesNo), MessageAnswer::No) << "run out: No";

    ASSERT_TRUE(ScriptedAnswers::parse(""));
    EXPECT_EQ(ScriptedAnswers::parse("")->remaining(), 0u);
    for (const char* bad : {"yes,maybe", "yes,,no", "1", "yes;no"}) {
        EXPECT_FALSE(ScriptedAnswers::parse(bad)) << bad;
    }
}

TEST(TerminalMessageBox, AsksUntilItGetsYesOrNoAndTakesTheEndOfInputAsNo) {
    struct Case {
        std::string typed;
        MessageAnswer answer;
    };
    const std::string overlong = std::string(200, 'x') + "\ny\n"; // longer than a reply buffer
    for (const Case& c :
         {Case{"y\n", MessageAnswer::Yes}, Case{"  YES please\n", MessageAnswer::Yes},
          Case{"maybe\n\nno\n", MessageAnswer::No}, Case{"", MessageAnswer::No},
          Case{"what\n", MessageAnswer::No}, Case{"yes", MessageAnswer::Yes},
          Case{overlong, MessageAnswer::Yes}}) {
        SCOPED_TRACE(c.typed);
        FakeTerminal terminal(c.typed);
        TerminalMessageBoxBackend backend(terminal.in(), terminal.out());
        EXPECT_EQ(backend.show(nullptr, " Would you like it?", "Quorvane 3.14",
                               MessageIcon::Question, MessageButtons::YesNo),
                  c.answer);
        EXPECT_NE(terminal.screen().find("Quorvane 3.14 (Question)\n Would you like it?\n[y/n] "),
                  std::string::npos)
            << terminal.screen();
    }
}

TEST(TerminalMessageBox, ShowsOkBoxesWithoutReadingAndTakesScriptedAnswers) {
    FakeTerminal terminal("n\n");
    TerminalMessageBoxBackend plain(terminal.in(), terminal.out());
    EXPECT_EQ(plain.show(nullptr, "Line one.\nLine two.", "Quorvane 3.14", MessageIcon::Warning,
                         MessageButtons::Ok),
              MessageAnswer::Ok);
    EXPECT_EQ(terminal.screen(), "\nQuorvane 3.14 (Warning)\nLine one.\nLine two.\n");
    EXPECT_EQ(terminal.unread(), 2) << "an OK box waits for nobody";

    TerminalMessageBoxBackend scripted(terminal.in(), terminal.out(),
                                       ScriptedAnswers({MessageAnswer::Yes}));
    EXPECT_EQ(scripted.show(nullptr, "Sure?", "Quorvane 3.14", MessageIcon::Question,
                            MessageButtons::YesNo),
              MessageAnswer::Yes);
    EXPECT_NE(terminal.screen().find("Sure?\n[y/n] y\n"), std::string::npos);
    EXPECT_EQ(terminal.unread(), 2) << "the script stands in for the keyboard";
}

TEST(MessageBox, GoesThroughTheInstalledBackend) {
    auto backend =
        std::make_unique<RecordingMessageBoxBackend>(ScriptedAnswers({MessageAnswer::Yes}));
    RecordingMessageBoxBackend* recording = backend.get();
    installMessageBoxBackend(std::move(backend));
    EXPECT_EQ(
        messageBox(nullptr, "Sure?", "Quorvane 3.14", MessageIcon::Question, MessageButtons::YesNo),
        MessageAnswer::Yes);
    ASSERT_EQ(recording->boxes().size(), 1u);
    EXPECT_EQ(recording->boxes()[0].text, "Sure?");
    EXPECT_EQ(recording->boxes()[0].icon, MessageIcon::Question);
    installMessageBoxBackend(nullptr);
    EXPECT_EQ(
        messageBox(nullptr, "Sure?", "Quorvane 3.14", MessageIcon::Question, MessageButtons::YesNo),
        MessageAnswer::No)
        << "without a backend a question is answered No";
}

} // namespace quorvane
