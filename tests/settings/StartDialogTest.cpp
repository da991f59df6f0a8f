// The start dialog through the headless backend: the suggested seed, the two ways to start,
// Enter, Cancel, and reading the field.
#include "settings/StartDialog.h"

#include "base/RandomSource.h"
#include "platform/threads/Threads.h"
#include "tests/settings/SettingsFixture.h"

#include <vector>

namespace quorvane {

using platform::dialog::HeadlessDialog;
using namespace settings;

namespace {

class StartDialogTest : public SettingsFixture {
protected:
    RandomSource first; // the World's, in the program: the dialog's own one then seeds nothing

    std::vector<uint32_t> draws(int count) {
        std::vector<uint32_t> values;
        for (int i = 0; i < count; ++i) {
            values.push_back(RandomSource::next());
        }
        return values;
    }
};

TEST_F(StartDialogTest, TheFieldSuggestsTheLastSeedAndSeedsWithWhatItHolds) {
    RandomSource::seed(3000000000u);
    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) {
        EXPECT_EQ(d.caption(), "How would you like to start?");
        EXPECT_EQ(d.getItemText(idSeedField), "3000000000") << "unsigned";
        d.typeText(idSeedField, "42");
        d.click(idStartWithSeed);
    });
    EXPECT_EQ(runStartDialog(nullptr), 1);
    EXPECT_EQ(RandomSource::lastSeed(), 42u);
    std::vector<uint32_t> firstRun = draws(300);

    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) {
        EXPECT_EQ(d.getItemText(idSeedField), "42");
        d.pressEnter(); // Enter is "Start with seed"
    });
    EXPECT_EQ(runStartDialog(nullptr), 1);
    EXPECT_EQ(draws(300), firstRun) << "the same seed gives the same draws";

    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) {
        d.typeText(idSeedField, "");
        d.click(idStartWithSeed);
    });
    EXPECT_EQ(runStartDialog(nullptr), 1);
    EXPECT_EQ(RandomSource::lastSeed(), 0u);
}

TEST_F(StartDialogTest, StartRandomlySeedsWithTheTickCount) {
    RandomSource::seed(7);
    uint32_t before = platform::threads::tickCount();
    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) { d.click(idStartRandomly); });
    EXPECT_EQ(runStartDialog(nullptr), 1);
    uint32_t after = platform::threads::tickCount();
    EXPECT_LE(RandomSource::lastSeed() - before, after - before);
}

TEST_F(StartDialogTest, CancelDoesNotReseed) {
    RandomSource::seed(99);
    draws(3);
    std::vector<uint32_t> expected;
    {
        RandomSource::seed(99);
        draws(3);
        expected = draws(5);
    }
    RandomSource::seed(99);
    draws(3);
    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) {
        d.typeText(idSeedField, "5");
        d.pressEscape();
    });
    EXPECT_EQ(runStartDialog(nullptr), 0);
    EXPECT_EQ(RandomSource::lastSeed(), 99u);
    EXPECT_EQ(draws(5), expected) << "the sequence goes on where it was";
}

TEST_F(StartDialogTest, ChoosingDoesNotSeedUntilTheChoiceIsApplied) {
    RandomSource::seed(1);
    dialogs->whenOpened(startDialogId, [](HeadlessDialog& d) {
        d.typeText(idSeedField, "12345");
        d.pressEnter();
    });
    StartChoice choice = chooseStart(nullptr);
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.seed, 12345u);
    EXPECT_EQ(RandomSource::lastSeed(), 1u);
    applyStartChoice(choice);
    EXPECT_EQ(RandomSource::lastSeed(), 12345u);
    EXPECT_EQ(RandomSource::next(), 2299951762u);

    applyStartChoice(StartChoice{});
    EXPECT_EQ(RandomSource::lastSeed(), 12345u) << "a cancelled choice seeds nothing";
}

TEST(SeedField, ReadsAnUnsigned32BitNumberOrZero) {
    struct Case {
        const char* text;
        uint32_t seed;
    };
    const Case cases[] = {{"", 0},           {"0", 0},
                          {"42", 42},        {"  7 ", 7},
                          {"0042", 42},      {"4294967295", 4294967295u},
                          {"4294967296", 0}, {"99999999999999999999", 0},
                          {"12a", 0},        {"-1", 0},
                          {"+5", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(parseSeed(c.text), c.seed) << '"' << c.text << '"';
    }
}

} // namespace

} // namespace quorvane
