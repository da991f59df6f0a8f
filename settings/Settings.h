#pragma once
// The settings model: every user setting is a World parameter of the same name, stored under the
// saver's registry key (the world's name under the window key). load copies the stored values
// into a World, save copies them back; fillControls and readControls move them between a World
// and the settings dialog. A value missing from the store, or of the wrong type, leaves the
// World's current value, so a fresh World loads its own initial values as the defaults.
//
// Order of the stored values. load reads "sound", "mouse", "asexual", "oneColor", "twoColor",
// "threeColor", "siblingsAttack", "parentAttack", "noFlicker", "chance", "population",
// "regenerationCost", "regenerationTime", "green", "lifeSpan", "startNew", "friction", "speed",
// then "name" under the window key. save writes "sound", "asexual", "mouse", "oneColor",
// "twoColor", "threeColor", "siblingsAttack", "parentAttack", "noFlicker", "chance",
// "population", "regenerationCost", "regenerationTime", "green", "lifeSpan", "startNew",
// "friction", "speed", then "name". "speed" (frames per second of the display modes, 0 = as
// fast as idle time allows) is ours; it sits after "friction" in both orders, with the other
// simulation settings, and before the name.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class World;

namespace platform::dialog {
class Dialog;
}

namespace settings {

// Control ids of the settings dialog (resource 2003).
enum SettingsControl : int32_t {
    idStartNewPopulation = 1000, // radio, first of its group
    idStayWithPopulation = 1001,
    idErasePopulation = 1013,
    idMutationRate = 1021,
    idStartingPopulation = 1007,
    idFriction = 1023,
    idSolarIntensity = 1018,
    idLifeSpan = 1019,
    idRegenerationCost = 1017,
    idRegenerationRate = 1014,
    idTurnOffSounds = 1006,
    idUseMouse = 1039,
    idFlickerFree = 1038,
    idParentAttack = 1032,
    idSiblingsAttack = 1033,
    idAsexual = 1035, // radio, first of its group
    idSexual = 1036,
    idBoth = 1037,
    idSingleSegmentChange = 1011,
    idRadialColorChange = 1008,
    idCompleteColorChange = 1010,
    idNetwork = 1046,
    idNeedHelp = 1020,
    // Ours: the frame rate and the world's name.
    idSpeed = 1090,
    idWorldName = 1091,
};

// One entry of a drop-down list.
struct Choice {
    const char* text;
    int32_t value;
};

// The choice tables, each in the order the list shows it.
[[nodiscard]] std::span<const Choice> chanceChoices();
[[nodiscard]] std::span<const Choice> populationChoices();
[[nodiscard]] std::span<const Choice> frictionChoices(); // thousandths
[[nodiscard]] std::span<const Choice> greenChoices();
[[nodiscard]] std::span<const Choice> lifeSpanChoices();
[[nodiscard]] std::span<const Choice> regenerationCostChoices();
[[nodiscard]] std::span<const Choice> regenerationTimeChoices();
[[nodiscard]] std::span<const Choice> speedChoices();

// The most characters of the world's name; the store holds it with its terminating zero.
constexpr int32_t nameLengthMax = 23;

// friction as the store and the list keep it: the integer part of friction × 1000 + 0.5.
[[nodiscard]] int32_t frictionThousandths(float friction);

// Which stored values save writes, by name: every one, or those the filter lets through.
using SaveFilter = std::function<bool(std::string_view name)>;

void load(World& world);
void save(const World& world, const SaveFilter& filter = {});

// Sets every check box, radio group, drop-down list and the name field from the World. A value
// that no entry of its list offers (edited by hand, or bounded by load) is shown as one more
// entry, "Custom (41)", after the list's own.
void fillControls(platform::dialog::Dialog& dialog, const World& world);
// Stores the state of every control into the World; a "Custom" entry still chosen keeps the
// World's value.
void readControls(const platform::dialog::Dialog& dialog, World& world);

// The stored values and the dialog controls that show them ("name" is the window key's).
struct SettingControls {
    const char* name;
    int32_t ids[3]; // 0 where a setting has fewer controls
};
[[nodiscard]] std::span<const SettingControls> settingControls();

} // namespace settings
