#include "platform/sound/SilentSoundPlayer.h"

#include <atomic>
#include <mutex>

namespace quorvane {

namespace platform::sound {
namespace {

// The installed player is owned here; the silent one lives for the whole process, so the
// reference soundPlayer() hands out before anything is installed stays valid.
SilentSoundPlayer silence;
std::mutex installLock;
std::unique_ptr<SoundPlayer> installed;
std::atomic<SoundPlayer*> current{&silence};

} // namespace

SoundPlayer& soundPlayer() {
    return *current.load(std::memory_order_acquire);
}

// A player is installed at start-up, before any thread plays a cue; installing another while
// a cue plays would destroy the player under it.
void installSoundPlayer(std::unique_ptr<SoundPlayer> player) {
    std::lock_guard<std::mutex> guard(installLock);
    current.store(player ? player.get() : &silence, std::memory_order_release);
    installed = std::move(player);
}

} // namespace platform::sound

} // namespace quorvane
