// Sound cues: short WAVE images embedded in the program, found by name without regard to case.
// There is no image for "mate", so mating is silent.
#include "platform/resources/Resources.h"
#include "platform/sound/Sound.h"
#include "world/World.h"

namespace quorvane {

void World::playSound(const char* name, int32_t wait) {
    if (sound == 0 || preview == 1) {
        return;
    }
    std::span<const uint8_t> image = platform::resources::findResource("WAVE", name);
    if (image.empty()) {
        return;
    }
    platform::sound::soundPlayer().play(image, wait != 0 ? platform::sound::Wait::Yes
                                                         : platform::sound::Wait::No);
}

} // namespace quorvane
