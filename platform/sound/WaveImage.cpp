#include "platform/sound/WaveImage.h"

#include <cstring>

namespace quorvane {

namespace platform::sound {
namespace {

constexpr size_t riffHeaderBytes = 12; // "RIFF", size, "WAVE"
constexpr size_t chunkHeaderBytes = 8; // id, size
constexpr size_t formatBytes = 16;     // the PCM part of "fmt "
constexpr uint16_t formatPcm = 1;
constexpr uint32_t lowestRate = 1000;    // Hz
constexpr uint32_t highestRate = 192000; // Hz

uint16_t read16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool isId(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

} // namespace

uint32_t WaveImage::lengthMs() const {
    if (sampleRate == 0) {
        return 0;
    }
    return static_cast<uint32_t>((frames() * 1000 + sampleRate - 1) / sampleRate);
}

WaveParse parseWave(std::span<const uint8_t> bytes) {
    WaveParse result;
    if (bytes.size() < riffHeaderBytes) {
        result.error = WaveError::TooShort;
        return result;
    }
    if (!isId(bytes.data(), "RIFF")) {
        result.error = WaveError::NotRiff;
        return result;
    }
    if (!isId(bytes.data() + 8, "WAVE")) {
        result.error = WaveError::NotWave;
        return result;
    }
    // The RIFF size may overstate (a truncated file) or understate (trailing bytes) the image;
    // the chunks themselves are bounded by the bytes present.
    const uint8_t* fmt = nullptr;
    std::span<const uint8_t> data;
    bool haveData = false;
    size_t at = riffHeaderBytes;
    while (bytes.size() - at >= chunkHeaderBytes) {
        const uint8_t* header = bytes.data() + at;
        const uint64_t size = read32(header + 4);
        const size_t bodyAt = at + chunkHeaderBytes;
        const size_t present = bytes.size() - bodyAt;
        if (isId(header, "fmt ") && fmt == nullptr) {
            if (size < formatBytes || present < formatBytes) {
                break;
            }
            fmt = bytes.data() + bodyAt;
        } else if (isId(header, "data") && !haveData) {
            data = bytes.subspan(bodyAt, size < present ? static_cast<size_t>(size) : present);
            haveData = true;
        }
        const uint64_t next = bodyAt + size + (size & 1); // chunks are padded to even sizes
        if (next >= bytes.size()) {
            break;
        }
        at = static_cast<size_t>(next);
    }
    if (fmt == nullptr) {
        result.error = WaveError::NoFormat;
        return result;
    }
    if (read16(fmt) != formatPcm) {
        result.error = WaveError::NotPcm;
        return result;
    }
    WaveImage& image = result.image;
    image.channels = read16(fmt + 2);
    image.sampleRate = read32(fmt + 4);
    const uint16_t blockAlign = read16(fmt + 12);
    image.bitsPerSample = read16(fmt + 14);
    const bool layoutOk = (image.channels == 1 || image.channels == 2) &&
                          (image.bitsPerSample == 8 || image.bitsPerSample == 16) &&
                          image.sampleRate >= lowestRate && image.sampleRate <= highestRate &&
                          blockAlign == image.frameBytes();
    if (!layoutOk) {
        result.error = WaveError::UnsupportedLayout;
        result.image = {};
        return result;
    }
    const size_t whole = data.size() - data.size() % image.frameBytes();
    if (!haveData || whole == 0) {
        result.error = WaveError::NoSamples;
        result.image = {};
        return result;
    }
    image.samples = data.first(whole);
    return result;
}

} // namespace platform::sound

} // namespace quorvane
