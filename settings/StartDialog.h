#pragma once
// The start dialog (resource 115): how a new population is seeded, from the clock or from a
// seed the user types, so that a world can be replayed.
//
// Choosing and seeding are two steps. The old World's simulation thread draws from the one
// shared generator, which has no lock; a seed applied while it still runs would be disturbed by
// its draws. So the "Start New" command asks first (chooseStart), stops the old World, and only
// then applies the choice (applyStartChoice) before the new World makes its first draw.

#include "platform/dialog/Dialog.h"

#include <cstdint>
#include <string_view>

namespace quorvane {

namespace platform::window {
class Window;
}

namespace settings {

constexpr int32_t startDialogId = 115;
constexpr int32_t idStartRandomly = 1043;
constexpr int32_t idStartWithSeed = 1044;
constexpr int32_t idSeedField = 1042;

struct StartChoice {
    int32_t result = 0; // 1: start a new population with seed; 0: cancelled
    uint32_t seed = 0;  // the tick count for "Start randomly", the typed number otherwise
};

[[nodiscard]] platform::dialog::DialogTemplate startDialogTemplate();

// The seed field's text as an unsigned 32-bit number. Blanks around the digits are allowed;
// an empty field, anything but digits, or a number above 4294967295 is no valid number and
// gives 0.
[[nodiscard]] uint32_t parseSeed(std::string_view text);

// Shows the dialog; does not touch the generator.
[[nodiscard]] StartChoice chooseStart(platform::window::Window* owner);

// Seeds the generator with the choice when it was confirmed; a cancelled choice does nothing.
void applyStartChoice(const StartChoice& choice);

// Both steps at once, for callers that run no World: 1 after either start button (the
// generator is reseeded), 0 after Cancel (it is not).
int32_t runStartDialog(platform::window::Window* owner);

} // namespace settings

} // namespace quorvane
