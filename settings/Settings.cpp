#include "settings/Settings.h"

#include "platform/dialog/Dialog.h"
#include "platform/saver/SaverLibrary.h"
#include "platform/system/System.h"
#include "registry/RegistryKey.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace quorvane {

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

// Values no dialog offers are taken as stored, within bounds that keep the biots' arithmetic
// inside 32 bits: a hand-edited solar intensity, regeneration cost or friction of any size
// would otherwise overflow an energy or a position. Every value the dialog offers lies inside.
constexpr int32_t lightBound = 10000;              // energy per unit of length per frame
constexpr int32_t regenerationCostBound = 1000000; // energy per unit regrown
constexpr int32_t frictionBound = 1000;            // thousandths: at most all the speed per frame

int32_t flag(int32_t value) {
    return value != 0 ? 1 : 0;
}

// The accessors of a World field that holds its setting as the store does.
template <auto field>
int32_t getField(const World& world) {
    return (world.*field).load();
}
template <auto field>
void setField(World& world, int32_t value) {
    world.*field = value;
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

std::optional<int32_t> fixedMouse() {
    if (!platform::system::isWindowsNT()) {
        return std::nullopt;
    }
    return platform::saver::saverHosting() == platform::saver::Hosting::Watch ? 1 : 0;
}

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

std::span<const Setting> settingsTable() {
    using W = World;
    static constexpr Setting table[] = {
        {.name = "sound",
         .control = Control::checkOff,
         .ids = {idTurnOffSounds},
         .get = getField<&W::sound>,
         .set = setField<&W::sound>},
        {.name = "asexual",
         .control = Control::radio,
         .ids = {idSexual, idAsexual, idBoth},
         .get = getField<&W::asexual>,
         .set = setField<&W::asexual>,
         .values = {1, 2, 3},
         .min = 1,
         .max = 3,
         .outOfBounds = OutOfBounds::replace,
         .replacement = defaultAsexual},
        {.name = "mouse",
         .control = Control::check,
         .ids = {idUseMouse},
         .get = getField<&W::mouse>,
         .set = setField<&W::mouse>,
         .fixed = fixedMouse},
        {.name = "oneColor",
         .control = Control::check,
         .ids = {idSingleSegmentChange},
         .get = getField<&W::oneColor>,
         .set = setField<&W::oneColor>},
        {.name = "twoColor",
         .control = Control::check,
         .ids = {idRadialColorChange},
         .get = getField<&W::twoColor>,
         .set = setField<&W::twoColor>},
        {.name = "threeColor",
         .control = Control::check,
         .ids = {idCompleteColorChange},
         .get = getField<&W::threeColor>,
         .set = setField<&W::threeColor>},
        {.name = "siblingsAttack",
         .control = Control::check,
         .ids = {idSiblingsAttack},
         .get = getField<&W::siblingsAttack>,
         .set = setField<&W::siblingsAttack>},
        {.name = "parentAttack",
         .control = Control::check,
         .ids = {idParentAttack},
         .get = getField<&W::parentAttack>,
         .set = setField<&W::parentAttack>},
        {.name = "noFlicker",
         .control = Control::check,
         .ids = {idFlickerFree},
         .get = getField<&W::noFlicker>,
         .set = setField<&W::noFlicker>},
        {.name = "chance",
         .control = Control::list,
         .ids = {idMutationRate},
         .get = getField<&W::chance>,
         .set = setField<&W::chance>,
         .choices = chanceTable,
         .min = 0,
         .outOfBounds = OutOfBounds::replace,
         .replacement = negativeChanceValue},
        {.name = "population",
         .control = Control::list,
         .ids = {idStartingPopulation},
         .get = getField<&W::population>,
         .set = setField<&W::population>,
         .choices = populationTable,
         .min = 1,
         .max = World::slotCount},
        {.name = "regenerationCost",
         .control = Control::list,
         .ids = {idRegenerationCost},
         .get = getField<&W::regenerationCost>,
         .set = setField<&W::regenerationCost>,
         .choices = regenerationCostTable,
         .min = -regenerationCostBound,
         .max = regenerationCostBound},
        {.name = "regenerationTime",
         .control = Control::list,
         .ids = {idRegenerationRate},
         .get = getField<&W::regenerationTime>,
         .set = setField<&W::regenerationTime>,
         .choices = regenerationTimeTable},
        {.name = "green", // the solar intensity: entry 0 of the light table
         .control = Control::list,
         .ids = {idSolarIntensity},
         .get = [](const World& world) { return world.light[0].load(); },
         .set = [](World& world, int32_t value) { world.light[0] = value; },
         .choices = greenTable,
         .min = -lightBound,
         .max = lightBound},
        {.name = "lifeSpan", // frames; stored as a signed integer, 0 = immortal
         .control = Control::list,
         .ids = {idLifeSpan},
         .get = [](const World& world) { return static_cast<int32_t>(world.lifeSpan.load()); },
         .set = [](World& world, int32_t value) { world.lifeSpan = static_cast<uint32_t>(value); },
         .choices = lifeSpanTable},
        {.name = "startNew",
         .control = Control::radio,
         .ids = {idStartNewPopulation, idStayWithPopulation},
         .get = getField<&W::startNew>,
         .set = setField<&W::startNew>,
         .values = {1, 0},
         .min = 0,
         .max = 1,
         .outOfBounds = OutOfBounds::replace,
         .replacement = defaultStartNew},
        {.name = "friction", // a float in the World, thousandths in the store and the list
         .control = Control::list,
         .ids = {idFriction},
         .get = [](const World& world) { return frictionThousandths(world.friction); },
         .set = [](World& world,
                   int32_t value) { world.friction = static_cast<float>(value * frictionUnit); },
         .choices = frictionTable,
         .min = 0,
         .max = frictionBound},
        {.name = "speed",
         .control = Control::list,
         .ids = {idSpeed},
         .get = getField<&W::speed>,
         .set = setField<&W::speed>,
         .choices = speedTable,
         .min = 0,
         .outOfBounds = OutOfBounds::replace,
         .replacement = defaultSpeed},
        {.name = "name",
         .control = Control::text,
         .ids = {idWorldName},
         .get = nullptr,
         .set = nullptr},
    };
    return table;
}

namespace {

// The stored value as load keeps it.
int32_t bounded(const Setting& setting, int32_t value) {
    switch (setting.control) {
    case Control::check:
    case Control::checkOff:
        return flag(value);
    case Control::radio:
    case Control::list:
    case Control::text:
        break;
    }
    if (value >= setting.min && value <= setting.max) {
        return value;
    }
    switch (setting.outOfBounds) {
    case OutOfBounds::clamp:
        return std::clamp(value, setting.min, setting.max);
    case OutOfBounds::replace:
        return setting.replacement;
    }
    return value;
}

// The number of controls a setting has.
size_t controlCount(const Setting& setting) {
    size_t count = 0;
    while (count < std::size(setting.ids) && setting.ids[count] != 0) {
        ++count;
    }
    return count;
}

} // namespace

void load(World& world) {
    const SaverKey& key = theSaverKey();
    for (const Setting& setting : settingsTable()) {
        if (setting.control == Control::text) {
            storeName(world, theWindowKey().readName());
        } else if (const std::optional<int32_t> fixed =
                       setting.fixed ? setting.fixed() : std::nullopt) {
            setting.set(world, *fixed); // not even read
        } else {
            setting.set(world, bounded(setting, key.readInt(setting.name, setting.get(world))));
        }
    }
}

bool save(const World& world, const SaveFilter& filter) {
    SaverKey& key = theSaverKey();
    // A write that fails leaves the stored value as it was, and the others are still tried.
    bool stored = true;
    for (const Setting& setting : settingsTable()) {
        if (filter && !filter(setting.name)) {
            continue;
        }
        if (setting.control == Control::text) {
            stored = theWindowKey().writeString("name", world.name) && stored;
        } else {
            stored = key.writeInt(setting.name, setting.get(world)) && stored;
        }
    }
    return stored;
}

void fillControls(platform::dialog::Dialog& dialog, const World& world) {
    for (const Setting& setting : settingsTable()) {
        const int32_t id = setting.ids[0];
        switch (setting.control) {
        case Control::check: {
            const std::optional<int32_t> fixed = setting.fixed ? setting.fixed() : std::nullopt;
            dialog.checkButton(id, fixed ? *fixed != 0 : setting.get(world) != 0);
            break;
        }
        case Control::checkOff:
            dialog.checkButton(id, setting.get(world) == 0);
            break;
        case Control::radio:
            for (size_t i = 0; i < controlCount(setting); ++i) {
                dialog.checkButton(setting.ids[i], setting.get(world) == setting.values[i]);
            }
            break;
        case Control::list:
            fillList(dialog, id, setting.choices, setting.get(world));
            break;
        case Control::text:
            dialog.setItemText(id, world.name);
            break;
        }
    }
}

void readControls(const platform::dialog::Dialog& dialog, World& world) {
    for (const Setting& setting : settingsTable()) {
        const int32_t id = setting.ids[0];
        const int32_t current = setting.control == Control::text ? 0 : setting.get(world);
        int32_t chosen = current;
        switch (setting.control) {
        case Control::check:
            chosen = dialog.isButtonChecked(id) ? 1 : 0;
            break;
        case Control::checkOff:
            chosen = dialog.isButtonChecked(id) ? 0 : 1;
            break;
        case Control::radio: {
            const size_t count = controlCount(setting);
            chosen = setting.values[count - 1];
            for (size_t i = 0; i < count; ++i) {
                if (dialog.isButtonChecked(setting.ids[i])) {
                    chosen = setting.values[i];
                    break;
                }
            }
            break;
        }
        case Control::list:
            chosen = readList(dialog, id, setting.choices, current);
            break;
        case Control::text:
            storeName(world, dialog.getItemText(id));
            continue;
        }
        // Only a change is stored, so that a friction left alone keeps its exact float.
        if (chosen != current) {
            setting.set(world, chosen);
        }
    }
}

} // namespace settings

} // namespace quorvane
