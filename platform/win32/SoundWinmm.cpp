// The sound cues on Windows: PlaySound plays the WAVE image straight from the module's resource.
// A new cue cuts off the one playing, as PlaySound always does. PlaySound's own waiting cannot
// be interrupted, so a waiting cue is played asynchronously and waited for with the thread's
// interruptible sleep for the image's length; a stop request ends the sleep and the sound.
#include "platform/win32/SoundWinmm.h"

#include "platform/sound/WaveImage.h"
#include "platform/threads/Threads.h"

#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <mmsystem.h>

namespace quorvane {

namespace platform::sound {

namespace {

class WinmmSoundPlayer final : public SoundPlayer {
public:
    ~WinmmSoundPlayer() override { PlaySoundW(nullptr, nullptr, 0); }

    void play(std::span<const uint8_t> wave, Wait wait) override {
        const WaveParse parsed = parseWave(wave);
        if (parsed.error != WaveError::None) {
            return;
        }
        // The image must outlive the sound: resources do, as they live as long as the module.
        if (PlaySoundW(reinterpret_cast<LPCWSTR>(wave.data()), nullptr,
                       SND_MEMORY | SND_ASYNC | SND_NODEFAULT) == 0) {
            return;
        }
        if (wait == Wait::No) {
            return;
        }
        platform::threads::sleepMs(parsed.image.lengthMs());
        if (platform::threads::currentThreadStopRequested()) {
            PlaySoundW(nullptr, nullptr, 0);
        }
    }
};

} // namespace

std::unique_ptr<SoundPlayer> makeWinmmSoundPlayer() {
    return std::make_unique<WinmmSoundPlayer>();
}

} // namespace platform::sound

} // namespace quorvane
