#pragma once
// The player of a process without sound: the preview, a machine without audio, the tests.

#include "platform/sound/Sound.h"

namespace quorvane {

namespace platform::sound {

class SilentSoundPlayer final : public SoundPlayer {
public:
    void play(std::span<const uint8_t> wave, Wait wait) override;
};

[[nodiscard]] std::unique_ptr<SoundPlayer> makeSilentSoundPlayer();

} // namespace platform::sound

} // namespace quorvane
