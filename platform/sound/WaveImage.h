#pragma once
// Reads a RIFF WAVE image held in memory, for the Windows player: PlaySound plays the image
// itself, but refusing a damaged one first and waiting out a cue's length need its format. (The
// SDL player reads its images with SDL's own loader.) The bytes come from our own resources, but
// the player takes any span, so every length and offset is checked before it is used.

#include <cstdint>
#include <span>

namespace quorvane {

namespace platform::sound {

enum class WaveError {
    None,
    TooShort,          // fewer bytes than a RIFF header
    NotRiff,           // no "RIFF" at the start
    NotWave,           // a RIFF file of another form
    NoFormat,          // no complete "fmt " chunk
    NotPcm,            // a compressed or otherwise unknown format tag
    UnsupportedLayout, // channels, bits per sample, rate or block size we do not play
    NoSamples,         // no "data" chunk, or one without a whole sample frame
};

struct WaveImage {
    uint16_t channels = 0;            // 1 or 2
    uint16_t bitsPerSample = 0;       // 8 (unsigned) or 16 (signed little-endian)
    uint32_t sampleRate = 0;          // frames per second
    std::span<const uint8_t> samples; // whole frames only

    [[nodiscard]] uint32_t frameBytes() const { return channels * (bitsPerSample / 8u); }
    [[nodiscard]] uint64_t frames() const { return samples.size() / frameBytes(); }
    // The playing time, rounded up to the next millisecond.
    [[nodiscard]] uint32_t lengthMs() const;
};

struct WaveParse {
    WaveError error = WaveError::None;
    WaveImage image;
};

// A data chunk that claims more bytes than the image holds is cut to the bytes present.
[[nodiscard]] WaveParse parseWave(std::span<const uint8_t> bytes);

} // namespace platform::sound

} // namespace quorvane
