#pragma once
// Plays WAVE images from memory. A cue that does not wait cuts off the one playing; a waiting
// cue returns when it has finished or when the calling SimulationThread is asked to stop.
// No audio device, a failing audio library or an image that cannot be parsed mean silence.

#include <cstdint>
#include <memory>
#include <span>

namespace quorvane {

namespace platform::sound {

enum class Wait { No, Yes };

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(std::span<const uint8_t> wave, Wait wait) = 0;
};

// The process's player: silent until installSoundPlayer gives it another.
[[nodiscard]] SoundPlayer& soundPlayer();
void installSoundPlayer(std::unique_ptr<SoundPlayer> player);

// The SDL2 player (SoundSdl.cpp); falls back to silence when SDL's audio cannot start.
[[nodiscard]] std::unique_ptr<SoundPlayer> makeSdlSoundPlayer();

// How many cues the SDL players of this process have put on a device so far. A caller that
// means to cut off or stop a cue another thread plays waits on this to know that it is playing.
[[nodiscard]] uint64_t sdlCuesStarted();

} // namespace platform::sound

} // namespace quorvane
