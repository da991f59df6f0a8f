#pragma once
// A player for tests: plays nothing and records every cue it was asked to play. A cue is
// known by the address and size of its image, so a test compares it with findResource's span.

#include "platform/sound/Sound.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace quorvane {

namespace platform::sound {

struct PlayedCue {
    const uint8_t* data = nullptr;
    size_t size = 0;
    Wait wait = Wait::No;

    [[nodiscard]] bool is(std::span<const uint8_t> wave) const {
        return data == wave.data() && size == wave.size();
    }
};

class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(std::span<const uint8_t> wave, Wait wait) override {
        std::lock_guard<std::mutex> guard(lock_);
        cues_.push_back({wave.data(), wave.size(), wait});
    }

    [[nodiscard]] std::vector<PlayedCue> cues() const {
        std::lock_guard<std::mutex> guard(lock_);
        return cues_;
    }

    [[nodiscard]] size_t count() const {
        std::lock_guard<std::mutex> guard(lock_);
        return cues_.size();
    }

    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        cues_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<PlayedCue> cues_;
};

} // namespace platform::sound

} // namespace quorvane
