// The settings model: defaults, the rules applied after reading, the friction conversion and the
// order of the choice tables.
#include "settings/Settings.h"

#include "links/LinkManager.h"
#include "platform/saver/SaverLibrary.h"
#include "tests/settings/SettingsFixture.h"
#include "world/World.h"

#include <string>
#include <vector>

namespace quorvane {

namespace {

class SettingsTest : public SettingsFixture {
protected:
    World world{nullptr, &theLinkManager()};
};

// Every setting of a World, in load order, for comparing two Worlds.
std::vector<double> settingValues(const World& w) {
    return {double(w.sound),
            double(w.mouse),
            double(w.asexual),
            double(w.oneColor),
            double(w.twoColor),
            double(w.threeColor),
            double(w.siblingsAttack),
            double(w.parentAttack),
            double(w.noFlicker),
            double(w.chance),
            double(w.population),
            double(w.regenerationCost),
            double(w.regenerationTime),
            double(w.light[0]),
            double(w.lifeSpan),
            double(w.startNew),
            double(w.friction),
            double(w.speed)};
}

TEST_F(SettingsTest, AnEmptyStoreGivesTheInitialValuesAndSaveWritesThemAll) {
    World fresh(nullptr, &theLinkManager());
    settings::load(world);
    EXPECT_EQ(settingValues(world), settingValues(fresh));
    EXPECT_STREQ(world.name, "");

    settings::save(world);
    const std::pair<const char*, int32_t> expected[] = {
        {"sound", 1},
        {"asexual", 3},
        {"mouse", 1},
        {"oneColor", 0},
        {"twoColor", 0},
        {"threeColor", 0},
        {"siblingsAttack", 1},
        {"parentAttack", 1},
        {"noFlicker", 0},
        {"chance", 12},
        {"population", 20},
        {"regenerationCost", 200},
        {"regenerationTime", 7},
        {"green", 4},
        {"lifeSpan", 9000},
        {"startNew", 1},
        {"friction", 5},
        {"speed", 60},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(stored(name), value) << name;
    }
    EXPECT_EQ(storedName(), "");
}

TEST_F(SettingsTest, TheRulesAfterReading) {
    struct Case {
        const char* name;
        int32_t storedValue;
        double expected;
        double (*field)(const World&);
    };
    auto asexual = [](const World& w) { return double(w.asexual); };
    auto chance = [](const World& w) { return double(w.chance); };
    auto startNew = [](const World& w) { return double(w.startNew); };
    auto sound = [](const World& w) { return double(w.sound); };
    auto mouse = [](const World& w) { return double(w.mouse); };
    auto friction = [](const World& w) { return double(w.friction); };
    auto speed = [](const World& w) { return double(w.speed); };
    auto population = [](const World& w) { return double(w.population); };
    auto lifeSpan = [](const World& w) { return double(w.lifeSpan); };
    auto green = [](const World& w) { return double(w.light[0]); };
    auto cost = [](const World& w) { return double(w.regenerationCost); };
    const Case cases[] = {
        {"asexual", 0, 3, asexual},
        {"asexual", 7, 3, asexual},
        {"asexual", 1, 1, asexual},
        {"asexual", 2, 2, asexual},
        {"chance", -5, 41, chance},
        {"chance", 0, 0, chance},
        {"chance", 500, 500, chance},
        {"startNew", 2, 1, startNew},
        {"startNew", -1, 1, startNew},
        {"startNew", 0, 0, startNew},
        {"sound", 5, 1, sound},
        {"sound", 0, 0, sound},
        {"mouse", -3, 1, mouse},
        {"friction", 20, double(0.02f), friction},
        {"friction", 0, 0, friction},
        {"speed", -1, 60, speed},
        {"speed", 0, 0, speed},
        {"speed", 1000, 1000, speed},
        {"population", 7, 7, population},
        {"lifeSpan", 5000, 5000, lifeSpan},
        // Hand-edited values beyond what the arithmetic can hold are bounded.
        {"population", -4, 1, population},
        {"population", 9000, 500, population},
        {"green", INT32_MIN, -10000, green},
        {"green", 12, 12, green},
        {"regenerationCost", INT32_MAX, 1000000, cost},
        {"regenerationCost", -50, -50, cost},
        {"friction", 5000, 1.0, friction},
        {"friction", -20, 0, friction},
    };
    for (const Case& c : cases) {
        TemporaryHome fresh;
        ASSERT_TRUE(SaverKey().writeInt(c.name, c.storedValue));
        World w(nullptr, &theLinkManager());
        settings::load(w);
        EXPECT_EQ(c.field(w), c.expected) << c.name << " stored as " << c.storedValue;
    }
}

TEST_F(SettingsTest, WrongTypesCountAsMissingAndLongNamesAsEmpty) {
    SaverKey key;
    ASSERT_TRUE(key.writeString("chance", "80"));
    ASSERT_TRUE(key.writeString("friction", "50"));
    world.chance = 24; // a missing value leaves the current value
    settings::load(world);
    EXPECT_EQ(world.chance, 24);
    EXPECT_EQ(world.friction, 0.005f);

    WindowKey names;
    names.writeName(std::string(30, 'x'));
    settings::load(world);
    EXPECT_STREQ(world.name, "");
    names.writeName(std::string(23, 'y'));
    settings::load(world);
    EXPECT_EQ(std::string(world.name), std::string(23, 'y'));
}

// The saver never lets the mouse feed there; a watching window always does, whatever is stored.
TEST_F(SettingsTest, OnWindowsNTTheMouseIsNotRead) {
    struct Case {
        platform::saver::Hosting hosting;
        int32_t stored;
        int32_t mouse;
    };
    const Case cases[] = {
        {platform::saver::Hosting::FullScreen, 1, 0},
        {platform::saver::Hosting::Watch, 0, 1},
    };
    platform::system::setWindowsNTForTesting(true);
    for (const Case& c : cases) {
        ASSERT_TRUE(SaverKey().writeInt("mouse", c.stored));
        platform::saver::configureSaver(c.hosting, nullptr, nullptr);
        settings::load(world);
        EXPECT_EQ(world.mouse, c.mouse);
        settings::save(world);
        EXPECT_EQ(stored("mouse"), c.mouse);
    }
    platform::saver::configureSaver(platform::saver::Hosting::FullScreen, nullptr, nullptr);
}

TEST_F(SettingsTest, FrictionRoundTripsInThousandths) {
    for (int32_t thousandths : {0, 2, 5, 20, 50, 999}) {
        ASSERT_TRUE(SaverKey().writeInt("friction", thousandths));
        settings::load(world);
        EXPECT_EQ(settings::frictionThousandths(world.friction), thousandths);
        settings::save(world);
        EXPECT_EQ(stored("friction"), thousandths);
    }
}

// Every entry of every list, in the order the dialog shows them, with the value it stores: a
// store written by the Windows program means these values. The dialog's tests pick one or two
// entries of a list, and the template test checks only that each list row has a drop-down list.
TEST_F(SettingsTest, ChoiceTablesInTheirOrder) {
    auto texts = [](std::span<const settings::Choice> table) {
        std::string joined;
        for (const settings::Choice& c : table) {
            joined += std::string(c.text) + "=" + std::to_string(c.value) + ";";
        }
        return joined;
    };
    EXPECT_EQ(texts(settings::chanceChoices()), "None=0;Nearly None=1;Very Slight=3;Slight=8;"
                                                "Moderate=12;High=24;Very High=48;Too High=80;");
    EXPECT_EQ(texts(settings::populationChoices()),
              "One=1;Five=5;Ten=10;Fifteen=15;Twenty=20;Twenty Five=25;Thirty=30;Forty=40;");
    EXPECT_EQ(texts(settings::frictionChoices()), "None=0;Slight=2;Moderate=5;High=20;Rigid=50;");
    EXPECT_EQ(texts(settings::greenChoices()), "Too Low=2;Low=3;Normal=4;High=5;High Noon=6;");
    EXPECT_EQ(texts(settings::lifeSpanChoices()), "Ephemeral=3500;Transitory=7000;Moderate=9000;"
                                                  "Long=12000;Very Long=15000;Immortal=0;");
    EXPECT_EQ(texts(settings::regenerationCostChoices()),
              "Nothing=0;Cheap=100;Normal=200;Expensive=300;Too Expensive=400;");
    EXPECT_EQ(texts(settings::regenerationTimeChoices()),
              "Immediate=0;Very Quickly=1;Quickly=3;Normal=7;Slowly=15;Very Slow=31;Too  Slow=63;");
    EXPECT_EQ(texts(settings::speedChoices()),
              "Slow=30;Normal=60;Fast=120;Very Fast=240;Unlimited=0;");
}

} // namespace

} // namespace quorvane
