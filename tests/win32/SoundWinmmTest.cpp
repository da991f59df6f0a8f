// The PlaySound player where there is no audio device (as under Wine in CI): cues are silent, a
// damaged image plays nothing, and a waiting cue comes back.
#include "platform/win32/SoundWinmm.h"

#include "platform/resources/Resources.h"

#include <gtest/gtest.h>
#include <windows.h>
// The other Windows headers build on the types of windows.h.
#include <mmsystem.h>

namespace quorvane {

namespace {

using platform::sound::Wait;

TEST(SoundWinmm, WithoutADeviceEveryCueIsSilentAndNeverWaits) {
    if (waveOutGetNumDevs() != 0) {
        GTEST_SKIP() << "this machine has an audio device";
    }
    auto player = platform::sound::makeWinmmSoundPlayer();
    const uint8_t damaged[] = {'R', 'I', 'F', 'F', 0, 0};
    player->play(damaged, Wait::Yes);
    player->play({}, Wait::No);
    player->play(platform::resources::findResource("WAVE", "EXTINCT"), Wait::Yes);
    player->play(platform::resources::findResource("WAVE", "BEGIN"), Wait::No);
    SUCCEED() << "every cue came back";
}

} // namespace

} // namespace quorvane
