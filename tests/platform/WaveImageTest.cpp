#include "platform/sound/WaveImage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvane {

namespace {

using platform::sound::parseWave;
using platform::sound::WaveError;

// Builds a WAVE image chunk by chunk, so each case changes only what it is about.
struct WaveBuilder {
    std::vector<uint8_t> bytes;

    void id(const char* four) { bytes.insert(bytes.end(), four, four + 4); }
    void u16(uint32_t v) {
        bytes.push_back(v & 0xff);
        bytes.push_back((v >> 8) & 0xff);
    }
    void u32(uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    WaveBuilder& riff(const char* form = "WAVE") {
        id("RIFF");
        u32(0); // patched by done()
        id(form);
        return *this;
    }
    WaveBuilder& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     int blockAlign = -1, uint32_t size = 16) {
        const uint16_t align = blockAlign >= 0 ? static_cast<uint16_t>(blockAlign)
                                               : static_cast<uint16_t>(channels * bits / 8);
        id("fmt ");
        u32(size);
        u16(tag);
        u16(channels);
        u32(rate);
        u32(rate * align);
        u16(align);
        u16(bits);
        for (uint32_t i = 16; i < size; ++i) {
            bytes.push_back(0);
        }
        return *this;
    }
    WaveBuilder& chunk(const char* name, uint32_t claimed, size_t present) {
        id(name);
        u32(claimed);
        bytes.insert(bytes.end(), present, 128);
        return *this;
    }
    WaveBuilder& data(uint32_t count) { return chunk("data", count, count); }
    std::vector<uint8_t> done() {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - 8);
        std::memcpy(bytes.data() + 4, &size, 4); // little-endian host
        return bytes;
    }
};

TEST(WaveImage, ReadsOurFormatAndItsLength) {
    const auto bytes = WaveBuilder().riff().fmt(1, 1, 8000, 8).data(8001).done();
    const auto parse = parseWave(bytes);
    ASSERT_EQ(parse.error, WaveError::None);
    EXPECT_EQ(parse.image.channels, 1);
    EXPECT_EQ(parse.image.bitsPerSample, 8);
    EXPECT_EQ(parse.image.sampleRate, 8000u);
    EXPECT_EQ(parse.image.frames(), 8001u);
    EXPECT_EQ(parse.image.lengthMs(), 1001u); // 1000.125 ms, rounded up
    EXPECT_EQ(parse.image.samples.data(), bytes.data() + 44);
}

TEST(WaveImage, SkipsOtherChunksAndCutsAnOverlongDataChunk) {
    // a padded odd chunk before fmt, then a data chunk that claims more than is there
    auto builder = WaveBuilder().riff().chunk("LIST", 3, 4).fmt(1, 2, 22050, 16, -1, 18);
    builder.chunk("data", 1000, 10);
    const auto bytes = builder.done();
    const auto parse = parseWave(bytes);
    ASSERT_EQ(parse.error, WaveError::None);
    EXPECT_EQ(parse.image.channels, 2);
    EXPECT_EQ(parse.image.bitsPerSample, 16);
    EXPECT_EQ(parse.image.samples.size(), 8u); // two whole 4-byte frames of the 10 bytes
}

TEST(WaveImage, RejectsWhatItCannotPlay) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        WaveError error;
    };
    auto truncated = WaveBuilder().riff().fmt(1, 1, 8000, 8).data(100).done();
    truncated.resize(30); // cut inside the fmt chunk
    std::vector<uint8_t> random(300);
    uint32_t state = 12345;
    for (uint8_t& b : random) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    const Case cases[] = {
        {"empty", {}, WaveError::TooShort},
        {"eleven bytes", std::vector<uint8_t>(11, 'R'), WaveError::TooShort},
        {"random bytes", random, WaveError::NotRiff},
        {"another RIFF form", WaveBuilder().riff("AVI ").fmt(1, 1, 8000, 8).data(8).done(),
         WaveError::NotWave},
        {"header only", WaveBuilder().riff().done(), WaveError::NoFormat},
        {"truncated header", truncated, WaveError::NoFormat},
        {"short fmt", WaveBuilder().riff().chunk("fmt ", 14, 14).data(8).done(),
         WaveError::NoFormat},
        {"huge chunk before fmt",
         WaveBuilder().riff().chunk("JUNK", 0xffffffffu, 4).fmt(1, 1, 8000, 8).data(8).done(),
         WaveError::NoFormat},
        {"ADPCM tag", WaveBuilder().riff().fmt(2, 1, 8000, 8).data(8).done(), WaveError::NotPcm},
        {"float tag", WaveBuilder().riff().fmt(3, 1, 8000, 32).data(8).done(), WaveError::NotPcm},
        {"no channels", WaveBuilder().riff().fmt(1, 0, 8000, 8).data(8).done(),
         WaveError::UnsupportedLayout},
        {"six channels", WaveBuilder().riff().fmt(1, 6, 8000, 8).data(12).done(),
         WaveError::UnsupportedLayout},
        {"12 bits", WaveBuilder().riff().fmt(1, 1, 8000, 12).data(8).done(),
         WaveError::UnsupportedLayout},
        {"rate 0", WaveBuilder().riff().fmt(1, 1, 0, 8).data(8).done(),
         WaveError::UnsupportedLayout},
        {"block size wrong", WaveBuilder().riff().fmt(1, 1, 8000, 16, 1).data(8).done(),
         WaveError::UnsupportedLayout},
        {"no data chunk", WaveBuilder().riff().fmt(1, 1, 8000, 8).done(), WaveError::NoSamples},
        {"empty data", WaveBuilder().riff().fmt(1, 1, 8000, 8).data(0).done(),
         WaveError::NoSamples},
        {"less than a frame", WaveBuilder().riff().fmt(1, 2, 8000, 16).data(3).done(),
         WaveError::NoSamples},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseWave(c.bytes).error, c.error) << c.what;
    }
}

} // namespace

} // namespace quorvane
