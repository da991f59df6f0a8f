#include "platform/resources/Resources.h"
#include "platform/sound/WaveImage.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace quorvane {

namespace {

using platform::resources::findResource;
using platform::sound::parseWave;
using platform::sound::WaveError;

struct SoundCase {
    const char* upper;
    const char* lower;
    const char* mixed;
    uint32_t rate; // Hz
    double seconds;
};

const SoundCase sounds[] = {
    {"BEGIN", "begin", "Begin", 8000, 2.26},     {"BIRTH", "birth", "bIrTh", 22050, 0.59},
    {"DEATH", "death", "Death", 22050, 0.53},    {"EXTINCT", "extinct", "ExTinct", 11025, 1.63},
    {"FOOD", "food", "Food", 11025, 0.32},       {"OLD", "old", "oLd", 22050, 0.72},
    {"PUNISH", "punish", "Punish", 10000, 0.20}, {"SLURP", "slurp", "sLURp", 44100, 0.31},
};

uint32_t read32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<uint32_t>(p[3]) << 24);
}

TEST(SoundResources, EverySoundIsFoundWhateverTheCaseAndHasItsFormatAndLength) {
    for (const SoundCase& c : sounds) {
        SCOPED_TRACE(c.upper);
        const auto wave = findResource("WAVE", c.upper);
        ASSERT_GT(wave.size(), 44u);
        for (const char* name : {c.lower, c.mixed}) {
            const auto other = findResource("wave", name);
            EXPECT_EQ(other.data(), wave.data()) << name;
            EXPECT_EQ(other.size(), wave.size()) << name;
        }
        EXPECT_EQ(std::memcmp(wave.data(), "RIFF", 4), 0);
        EXPECT_EQ(std::memcmp(wave.data() + 8, "WAVE", 4), 0);
        EXPECT_EQ(read32le(wave.data() + 4) + 8, wave.size()) << "RIFF size";

        const auto parse = parseWave(wave);
        ASSERT_EQ(parse.error, WaveError::None); // None means the format tag is PCM (1)
        EXPECT_EQ(parse.image.channels, 1);
        EXPECT_EQ(parse.image.bitsPerSample, 8);
        EXPECT_EQ(parse.image.sampleRate, c.rate);
        const double seconds = static_cast<double>(parse.image.frames()) / c.rate;
        EXPECT_NEAR(seconds, c.seconds, 0.010);
    }
}

TEST(SoundResources, MatingHasNoSoundAndTypesAreKeptApart) {
    EXPECT_TRUE(findResource("WAVE", "mate").empty());
    EXPECT_TRUE(findResource("CURSOR", "BEGIN").empty());
    EXPECT_TRUE(findResource("WAVE", "BEGI").empty());
    EXPECT_TRUE(findResource("WAVE", "").empty());
}

TEST(SoundResources, CursorsAndIconsAre32By32RgbaPngs) {
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const std::pair<const char*, const char*> images[] = {
        {"CURSOR", "112"}, {"CURSOR", "121"}, {"ICON", "135"}, {"ICON", "136"},
        {"ICON", "137"},   {"ICON", "138"},   {"ICON", "139"},
    };
    for (const auto& [type, name] : images) {
        SCOPED_TRACE(std::string(type) + " " + name);
        const auto png = findResource(type, name);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
        EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
        auto be32 = [&](size_t at) {
            return (static_cast<uint32_t>(png[at]) << 24) | (png[at + 1] << 16) |
                   (png[at + 2] << 8) | png[at + 3];
        };
        EXPECT_EQ(be32(16), 32u);
        EXPECT_EQ(be32(20), 32u);
        EXPECT_EQ(png[24], 8); // bits per channel
        EXPECT_EQ(png[25], 6); // RGBA
    }
}

} // namespace

} // namespace quorvane
