#pragma once
// The Windows sound player (SoundWinmm.cpp): PlaySound over the multimedia library.

#include "platform/sound/Sound.h"

namespace quorvane {

namespace platform::sound {

[[nodiscard]] std::unique_ptr<SoundPlayer> makeWinmmSoundPlayer();

} // namespace platform::sound

} // namespace quorvane
