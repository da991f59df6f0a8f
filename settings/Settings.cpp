#include "settings/Settings.h"

#include "platform/dialog/Dialog.h"
#include "platform/system/System.h"
#include "registry/RegistryKey.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace settings {

namespace {

constexpr Choice chanceTable[] = {
    {"None", 0},      {"Nearly None", 1}, {"Very Slight", 3}, {"Slight", 8},
    {"Moderate", 12}, {"High", 24},       {"Very High", 48},  {"Too High", 80},
};
constexpr Choice populationTable[] = {
    {"One", 1},     {"Five", 5},         {"Ten", 10},    {"Fifteen", 15},
    {"Twenty", 20}, {"Twenty Five", 25}, {"Thirty", 30}, {"Forty", 40},
};
constexpr Choice frictionTable[] = {
    {"None", 0}, {"Slight", 2}, {"Moderate", 5}, {"High", 20}, {"Rigid", 50},
};
constexpr Choice greenTable[] = {
    {"Too Low", 2}, {"Low", 3}, {"Normal", 4}, {"High", 5}, {"High Noon", 6},
};
constexpr Choice lifeSpanTable[] = {
    {"Ephemeral", 3500}, {"Transitory", 7000}, {"Moderate", 9000},
    {"Long", 12000},     {"Very Long", 15000}, {"Immortal", 0},
};
constexpr Choice regenerationCostTable[] = {
    {"Nothing", 0}, {"Cheap", 100}, {"Normal", 200}, {"Expensive", 300}, {"Too Expensive", 400},
};
constexpr Choice regenerationTimeTable[] = {
    {"Immediate", 0}, {"Very Quickly", 1}, {"Quickly", 3},    {"Normal", 7},
    {"Slowly", 15},   {"Very Slow", 31},   {"Too  Slow", 63},
};
constexpr Choice speedTable[] = {
    {"Slow", 30}, {"Normal", 60}, {"Fast", 120}, {"Very Fast", 240}, {"Unlimited", 0},
};

// A stored "chance" below 0 becomes this (a rate no list entry offers).
constexpr int32_t negativeChanceValue = 41;
// A stored "asexual" outside 1..3, and a "startNew" outside 0..1, become these.
constexpr int32_t defaultAsexual = 3;
constexpr int32_t defaultStartNew = 1;
// A stored "speed" below 0 becomes the default frame rate, in frames per second.
constexpr int32_t defaultSpeed = 60;
// Friction is stored in thousandths.
constexpr double frictionUnit = 0.001;

int32_t flag(int32_t value) {
    return value != 0 ? 1 : 0;
}

int32_t readFlag(const SaverKey& key, const char* name, int32_t current) {
    return flag(key.readInt(name, current));
}

// A value none of the entries offers is shown as one more entry after them.
void fillList(platform::dialog::Dialog& dialog, int32_t id, std::span<const Choice> table,
              int32_t current) {
    int32_t selection = -1;
    for (size_t i = 0; i < table.size(); ++i) {
        dialog.comboAddString(id, table[i].text);
        if (selection < 0 && table[i].value == current) {
            selection = static_cast<int32_t>(i);
        }
    }
    if (selection < 0) {
        dialog.comboAddString(id, "Custom (" + std::to_string(current) + ")");
        selection = static_cast<int32_t>(table.size());
    }
    dialog.comboSetSelection(id, selection);
}

// The chosen entry's value; the "Custom" entry (or no choice) keeps the current one.
int32_t readList(const platform::dialog::Dialog& dialog, int32_t id, std::span<const Choice> table,
                 int32_t current) {
    int32_t selection = dialog.comboGetSelection(id);
    if (selection < 0 || selection >= static_cast<int32_t>(table.size())) {
        return current;
    }
    return table[static_cast<size_t>(selection)].value;
}

// The name cut to nameLengthMax bytes without splitting a UTF-8 character.
void storeName(World& world, const std::string& text) {
    size_t length = text.size();
    if (length > static_cast<size_t>(nameLengthMax)) {
        length = static_cast<size_t>(nameLengthMax);
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(world.name, text.data(), length);
    world.name[length] = '\0';
}

} // namespace

std::span<const Choice> chanceChoices() {
    return chanceTable;
}
std::span<const Choice> populationChoices() {
    return populationTable;
}
std::span<const Choice> frictionChoices() {
    return frictionTable;
}
std::span<const Choice> greenChoices() {
    return greenTable;
}
std::span<const Choice> lifeSpanChoices() {
    return lifeSpanTable;
}
std::span<const Choice> regenerationCostChoices() {
    return regenerationCostTable;
}
std::span<const Choice> regenerationTimeChoices() {
    return regenerationTimeTable;
}
std::span<const Choice> speedChoices() {
    return speedTable;
}

int32_t frictionThousandths(float friction) {
    return static_cast<int32_t>(friction * 1000.0f + 0.5);
}

// Values no dialog offers are taken as stored, within bounds that keep the biots' arithmetic
// inside 32 bits: a hand-edited solar intensity, regeneration cost or friction of any size
// would otherwise overflow an energy or a position. Every value the dialog offers lies inside.
constexpr int32_t lightBound = 10000;              // energy per unit of length per frame
constexpr int32_t regenerationCostBound = 1000000; // energy per unit regrown
constexpr int32_t frictionBound = 1000;            // thousandths: at most all the speed per frame

void load(World& world) {
    const SaverKey& key = theSaverKey();
    world.sound = readFlag(key, "sound", world.sound);
    // The Windows NT family never let the mouse feed: the stored value is not even read there.
    if (platform::system::isWindowsNT()) {
        world.mouse = 0;
    } else {
        world.mouse = readFlag(key, "mouse", world.mouse);
    }
    int32_t asexual = key.readInt("asexual", world.asexual);
    world.asexual = asexual < 1 || asexual > 3 ? defaultAsexual : asexual;
    world.oneColor = readFlag(key, "oneColor", world.oneColor);
    world.twoColor = readFlag(key, "twoColor", world.twoColor);
    world.threeColor = readFlag(key, "threeColor", world.threeColor);
    world.siblingsAttack = readFlag(key, "siblingsAttack", world.siblingsAttack);
    world.parentAttack = readFlag(key, "parentAttack", world.parentAttack);
    world.noFlicker = readFlag(key, "noFlicker", world.noFlicker);
    int32_t chance = key.readInt("chance", world.chance);
    world.chance = chance < 0 ? negativeChanceValue : chance;
    world.population = std::clamp(key.readInt("population", world.population), 1,
                                  static_cast<int32_t>(World::slotCount));
    world.regenerationCost = std::clamp(key.readInt("regenerationCost", world.regenerationCost),
                                        -regenerationCostBound, regenerationCostBound);
    world.regenerationTime = key.readInt("regenerationTime", world.regenerationTime);
    world.light[0] = std::clamp(key.readInt("green", world.light[0]), -lightBound, lightBound);
    world.lifeSpan =
        static_cast<uint32_t>(key.readInt("lifeSpan", static_cast<int32_t>(world.lifeSpan.load())));
    int32_t startNew = key.readInt("startNew", world.startNew);
    world.friction = static_cast<float>(
        std::clamp(key.readInt("friction", frictionThousandths(world.friction)), 0, frictionBound) *
        frictionUnit);
    world.startNew = startNew < 0 || startNew > 1 ? defaultStartNew : startNew;
    int32_t speed = key.readInt("speed", world.speed);
    world.speed = speed < 0 ? defaultSpeed : speed;
    storeName(world, theWindowKey().readName());
}

void save(const World& world, const SaveFilter& filter) {
    SaverKey& key = theSaverKey();
    auto write = [&](const char* name, int32_t value) {
        if (!filter || filter(name)) {
            key.writeInt(name, value);
        }
    };
    // A write that fails leaves the stored value as it was; there is nobody to tell.
    write("sound", world.sound);
    write("asexual", world.asexual);
    write("mouse", world.mouse);
    write("oneColor", world.oneColor);
    write("twoColor", world.twoColor);
    write("threeColor", world.threeColor);
    write("siblingsAttack", world.siblingsAttack);
    write("parentAttack", world.parentAttack);
    write("noFlicker", world.noFlicker);
    write("chance", world.chance);
    write("population", world.population);
    write("regenerationCost", world.regenerationCost);
    write("regenerationTime", world.regenerationTime);
    write("green", world.light[0]);
    write("lifeSpan", static_cast<int32_t>(world.lifeSpan.load()));
    write("startNew", world.startNew);
    write("friction", frictionThousandths(world.friction));
    write("speed", world.speed);
    if (!filter || filter("name")) {
        theWindowKey().writeName(world.name);
    }
}

void fillControls(platform::dialog::Dialog& dialog, const World& world) {
    dialog.checkButton(idTurnOffSounds, world.sound == 0);
    dialog.checkButton(idUseMouse, world.mouse != 0 && !platform::system::isWindowsNT());
    dialog.checkButton(idFlickerFree, world.noFlicker != 0);
    dialog.checkButton(idParentAttack, world.parentAttack != 0);
    dialog.checkButton(idSiblingsAttack, world.siblingsAttack != 0);
    dialog.checkButton(idSingleSegmentChange, world.oneColor != 0);
    dialog.checkButton(idRadialColorChange, world.twoColor != 0);
    dialog.checkButton(idCompleteColorChange, world.threeColor != 0);

    const int32_t asexual = world.asexual;
    dialog.checkButton(idSexual, asexual == 1);
    dialog.checkButton(idAsexual, asexual == 2);
    dialog.checkButton(idBoth, asexual == 3);
    if (world.startNew == 0) {
        dialog.checkButton(idStayWithPopulation, true);
    } else {
        dialog.checkButton(idStartNewPopulation, true);
    }

    fillList(dialog, idMutationRate, chanceTable, world.chance);
    fillList(dialog, idStartingPopulation, populationTable, world.population);
    fillList(dialog, idRegenerationCost, regenerationCostTable, world.regenerationCost);
    fillList(dialog, idRegenerationRate, regenerationTimeTable, world.regenerationTime);
    fillList(dialog, idSolarIntensity, greenTable, world.light[0]);
    fillList(dialog, idLifeSpan, lifeSpanTable, static_cast<int32_t>(world.lifeSpan.load()));
    fillList(dialog, idFriction, frictionTable, frictionThousandths(world.friction));
    fillList(dialog, idSpeed, speedTable, world.speed);

    dialog.setItemText(idWorldName, world.name);
}

void readControls(const platform::dialog::Dialog& dialog, World& world) {
    auto checked = [&dialog](int32_t id) { return dialog.isButtonChecked(id) ? 1 : 0; };
    world.parentAttack = checked(idParentAttack);
    world.siblingsAttack = checked(idSiblingsAttack);
    world.startNew = checked(idStartNewPopulation);
    if (dialog.isButtonChecked(idSexual)) {
        world.asexual = 1;
    } else if (dialog.isButtonChecked(idAsexual)) {
        world.asexual = 2;
    } else {
        world.asexual = 3;
    }
    world.sound = dialog.isButtonChecked(idTurnOffSounds) ? 0 : 1;
    world.mouse = checked(idUseMouse);
    world.oneColor = checked(idSingleSegmentChange);
    world.twoColor = checked(idRadialColorChange);
    world.threeColor = checked(idCompleteColorChange);
    world.noFlicker = checked(idFlickerFree);

    world.chance = readList(dialog, idMutationRate, chanceTable, world.chance);
    world.population = readList(dialog, idStartingPopulation, populationTable, world.population);
    world.regenerationCost =
        readList(dialog, idRegenerationCost, regenerationCostTable, world.regenerationCost);
    world.regenerationTime =
        readList(dialog, idRegenerationRate, regenerationTimeTable, world.regenerationTime);
    world.light[0] = readList(dialog, idSolarIntensity, greenTable, world.light[0]);
    world.lifeSpan = static_cast<uint32_t>(
        readList(dialog, idLifeSpan, lifeSpanTable, static_cast<int32_t>(world.lifeSpan.load())));
    const int32_t friction = frictionThousandths(world.friction);
    if (const int32_t chosen = readList(dialog, idFriction, frictionTable, friction);
        chosen != friction) {
        world.friction = static_cast<float>(chosen * frictionUnit);
    }
    world.speed = readList(dialog, idSpeed, speedTable, world.speed);

    storeName(world, dialog.getItemText(idWorldName));
}

std::span<const SettingControls> settingControls() {
    static constexpr SettingControls table[] = {
        {"sound", {idTurnOffSounds}},
        {"asexual", {idAsexual, idSexual, idBoth}},
        {"mouse", {idUseMouse}},
        {"oneColor", {idSingleSegmentChange}},
        {"twoColor", {idRadialColorChange}},
        {"threeColor", {idCompleteColorChange}},
        {"siblingsAttack", {idSiblingsAttack}},
        {"parentAttack", {idParentAttack}},
        {"noFlicker", {idFlickerFree}},
        {"chance", {idMutationRate}},
        {"population", {idStartingPopulation}},
        {"regenerationCost", {idRegenerationCost}},
        {"regenerationTime", {idRegenerationRate}},
        {"green", {idSolarIntensity}},
        {"lifeSpan", {idLifeSpan}},
        {"startNew", {idStartNewPopulation, idStayWithPopulation}},
        {"friction", {idFriction}},
        {"speed", {idSpeed}},
        {"name", {idWorldName}},
    };
    return table;
}

} // namespace settings
