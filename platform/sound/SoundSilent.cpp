#include "platform/sound/SilentSoundPlayer.h"

namespace quorvane {

namespace platform::sound {

// A waiting cue returns at once too: nothing plays, so there is nothing to wait for.
void SilentSoundPlayer::play(std::span<const uint8_t>, Wait) {}

std::unique_ptr<SoundPlayer> makeSilentSoundPlayer() {
    return std::make_unique<SilentSoundPlayer>();
}

} // namespace platform::sound

} // namespace quorvane
