#pragma once
// The World Status dialog's look at the world's run: under "Your World", a chart of the
// population, births and deaths of every period of 512 frames the world keeps (the periods the
// status counters use), and beside it the number of species and the mean size class living now.
// It is refreshed with the rest of the dialog, from the world's period series; it reads the
// series only.

#include <cstdint>

namespace quorvane {

class World;

namespace platform::dialog {
class Dialog;
struct DialogTemplate;
} // namespace platform::dialog

namespace statuschart {

constexpr int32_t frameControl = 1100;
constexpr int32_t chartControl = 1101;
constexpr int32_t speciesText = 1102;
constexpr int32_t sizeClassText = 1103;
// The room the chart takes under "Your World", in dialog units.
constexpr int32_t height = 104;

// Adds the chart's controls below the group box groupId ("Your World"), moving every control
// that starts lower down, and the dialog's bottom edge, by the chart's height.
void addTo(platform::dialog::DialogTemplate& dialog, int32_t groupId);

// Puts the world's series into the chart and the latest species count and mean size class
// beside it.
void refresh(platform::dialog::Dialog& dialog, const World& world);

} // namespace statuschart

} // namespace quorvane
