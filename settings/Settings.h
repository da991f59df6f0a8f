#pragma once
// The settings model: every user setting is a World parameter, stored under the saver's registry
// key (the world's name under the window key). One table, settingsTable(), names each setting
// once: its stored value, the World field it is, its type in the store (an integer, or the text
// of the name), the bounds load holds it to, its list entries and its dialog controls. load,
// save, fillControls, readControls and the settings dialog all work from that table, so adding a
// setting is one row (and its control in the dialog's template).
//
// load copies the stored values into a World, save copies them back; fillControls and
// readControls move them between a World and the settings dialog. A value missing from the
// store, or of the wrong type, leaves the World's current value, so a fresh World loads its own
// initial values as the defaults.
//
// Order of the stored values, for reading and writing alike: "sound", "asexual", "mouse",
// "oneColor", "twoColor", "threeColor", "siblingsAttack", "parentAttack", "noFlicker", "chance",
// "population", "regenerationCost", "regenerationTime", "green", "lifeSpan", "startNew",
// "friction", "speed", then "name" under the window key. "speed" (frames per second of the
// display modes, 0 = as fast as idle time allows) sits after "friction", with the other
// simulation settings, and before the name.

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane {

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
    // The frame rate and the world's name, numbered after the dialog's other controls.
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
// False when a value could not be stored (the store cannot be written); the others are stored.
bool save(const World& world, const SaveFilter& filter = {});

// Sets every check box, radio group, drop-down list and the name field from the World. A value
// that no entry of its list offers (edited by hand, or bounded by load) is shown as one more
// entry, "Custom (41)", after the list's own.
void fillControls(platform::dialog::Dialog& dialog, const World& world);
// Stores the state of every control into the World; a "Custom" entry still chosen keeps the
// World's value.
void readControls(const platform::dialog::Dialog& dialog, World& world);

// How the settings dialog shows a setting, and how load treats its stored value.
enum class Control : int32_t {
    check,    // a check box, checked when the value is not 0; load makes any other value 1
    checkOff, // a check box checked when the value is 0 ("Turn off sounds"); stored as check
    radio,    // a radio group: ids[i] stands for values[i]; none chosen reads as the last value
    list,     // a drop-down list of choices, with "Custom (N)" for a value it does not offer
    text,     // the world's name: a text under the window key, at most nameLengthMax bytes
};

// What load does with a stored integer outside [min, max]: hold it to the nearer bound, or
// put the replacement in its place.
enum class OutOfBounds : int32_t { clamp, replace };

// One setting: its stored value's name, its controls and the World field it is, in the store's
// units (friction in thousandths).
struct Setting {
    const char* name;
    Control control;
    int32_t ids[3]; // 0 where a setting has fewer controls
    int32_t (*get)(const World& world);
    void (*set)(World& world, int32_t value);
    int32_t values[3] = {};               // radio: the value of each control
    std::span<const Choice> choices = {}; // list: the entries, in the order the list shows them
    int32_t min = INT32_MIN;              // the bounds load holds a stored integer to
    int32_t max = INT32_MAX;
    OutOfBounds outOfBounds = OutOfBounds::clamp;
    int32_t replacement = 0;
    // Where the platform fixes the setting (the mouse on the Windows NT family), load sets this
    // value without reading the store, and the control shows it, disabled.
    std::optional<int32_t> (*fixed)() = nullptr;
};

// The mouse on the Windows NT family: the saver never lets it feed (0: not read, shown off,
// stored off); a watching window is no saver and always uses it (1: its right click opens the
// menu). Elsewhere nothing: the stored setting holds.
[[nodiscard]] std::optional<int32_t> fixedMouse();

// Every setting, in the order of the store.
[[nodiscard]] std::span<const Setting> settingsTable();

} // namespace settings

} // namespace quorvane
