#include "biots/Genome.h"

#include "base/ByteBuffer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace quorvane {

namespace {

constexpr uint32_t negative = 1u << 31;

// The first RandomSource built in a process seeds the generator from the clock; building one
// before every test keeps that from overriding the test's own seed.
class GenomeTest : public testing::Test {
    RandomSource clockSeeding_;
};

template <typename Operation>
uint64_t drawsOf(Operation operation) {
    const uint64_t before = RandomSource::drawsSinceSeed();
    operation();
    return RandomSource::drawsSinceSeed() - before;
}

// The next n draws, without disturbing the sequence the caller is about to use.
std::vector<uint32_t> peek(uint32_t seed, int32_t n) {
    RandomSource::seed(seed);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < n; ++i) {
        out.push_back(RandomSource::next());
    }
    RandomSource::seed(seed);
    return out;
}

template <typename Gene>
std::vector<uint8_t> encoded(const Gene& gene) {
    ByteBuffer buffer;
    gene.encode(buffer);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

std::vector<uint8_t> encoded(const Genome& genome) {
    ByteBuffer buffer;
    for (const SegmentGene& segment : genome.segments) {
        segment.encode(buffer);
    }
    genome.body.encode(buffer);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

Genome randomGenome(uint32_t seed) {
    RandomSource::seed(seed);
    Genome genome;
    genome.randomize();
    return genome;
}

TEST_F(GenomeTest, SegmentRandomizeFollowsTheDrawOrder) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<uint32_t> d = peek(seed, 16);
        SegmentGene gene;
        const uint64_t draws = drawsOf([&] { gene.randomize(); });

        auto extent = [&](size_t at) {
            const int32_t m = static_cast<int32_t>(d[at] % 9) + 2;
            return (d[at + 1] & negative) != 0 ? -m : m;
        };
        EXPECT_EQ(gene.dy, extent(0));
        EXPECT_EQ(gene.dx, extent(2));
        size_t at = 4;
        for (int32_t k = 0; k < 5; ++k) {
            uint32_t colour = d[at++] % 5;
            if (colour != 0) {
                colour = d[at++] % 5; // no second draw after a 0
            }
            EXPECT_EQ(gene.colors[k], colour) << "colour " << k;
        }
        EXPECT_EQ(gene.motorDelay, d[at++] & 255);
        EXPECT_EQ(gene.flags, d[at++] & 255);
        EXPECT_EQ(draws, at);
        EXPECT_GE(draws, 11u);
        EXPECT_LE(draws, 16u);
    }
}

TEST_F(GenomeTest, BodyRandomizeFollowsTheDrawOrder) {
    const std::vector<uint32_t> d = peek(3, 21);
    BodyGene gene;
    EXPECT_EQ(drawsOf([&] { gene.randomize(); }), 21u);
    EXPECT_EQ(gene.startState, d[0] & 255);
    EXPECT_EQ(gene.spare, d[8] & 255);
    EXPECT_EQ(gene.species, d[10] & 255);
    EXPECT_EQ(gene.motorPattern[0], d[11] & 255);
    EXPECT_EQ(gene.motorPattern[7], d[18] & 255);
    EXPECT_EQ(gene.heading, static_cast<int16_t>(d[19] % 360));
    EXPECT_EQ(gene.sizeClass, d[20] % 6 + 1); // replaces the byte drawn in tenth place
}

TEST_F(GenomeTest, RandomValuesStayInTheirRanges) {
    RandomSource::seed(11);
    for (int32_t i = 0; i < 2000; ++i) {
        SegmentGene segment;
        segment.randomize();
        for (const int8_t extent : {segment.dy, segment.dx}) {
            EXPECT_TRUE((extent >= 2 && extent <= 10) || (extent >= -10 && extent <= -2));
        }
        for (const uint8_t colour : segment.colors) {
            EXPECT_LE(colour, 4);
        }
        segment.mutate(1024);
        EXPECT_TRUE(segment.dy >= 2 || segment.dy <= -2);
        EXPECT_TRUE(segment.dy <= 10 && segment.dy >= -10);

        BodyGene body;
        body.randomize();
        EXPECT_GE(body.sizeClass, 1);
        EXPECT_LE(body.sizeClass, 6);
        EXPECT_GE(body.heading, 0);
        EXPECT_LT(body.heading, 360);
    }
}

TEST_F(GenomeTest, MutationDrawCounts) {
    struct Case {
        int32_t rate;
        uint64_t segmentDraws;
        uint64_t bodyDraws;
        bool changes;
    };
    const Case cases[] = {
        {0, 9, 20, false},
        {-5, 9, 20, false}, // no test passes
        {1024, 19, 40, true},
        {100000, 19, 40, true}, // every test passes
    };
    const Genome parent = randomGenome(21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SegmentGene segment = parent.segments[0];
        EXPECT_EQ(drawsOf([&] { segment.mutate(c.rate); }), c.segmentDraws);
        BodyGene body = parent.body;
        EXPECT_EQ(drawsOf([&] { body.mutate(c.rate); }), c.bodyDraws);
        if (c.changes) {
            EXPECT_EQ(segment.flags, static_cast<uint8_t>(~parent.segments[0].flags));
        } else {
            EXPECT_EQ(encoded(segment), encoded(parent.segments[0]));
            EXPECT_EQ(encoded(body), encoded(parent.body));
        }
    }
}

TEST_F(GenomeTest, MutationTestComparesTheLowTenBits) {
    // With rate r a test passes exactly when draw & 1023 < r: check the motorDelay test,
    // the eighth draw of a segment mutation when nothing before it passes.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const std::vector<uint32_t> d = peek(seed, 8);
        const int32_t rate = static_cast<int32_t>(d[7] & 1023);
        bool earlier = false;
        for (int32_t i = 0; i < 7; ++i) {
            earlier = earlier || static_cast<int32_t>(d[i] & 1023) < rate + 1;
        }
        if (earlier) {
            continue;
        }
        SegmentGene gene{};
        RandomSource::seed(seed);
        EXPECT_EQ(drawsOf([&] { gene.mutate(rate); }), 9u) << "equal is not below";
        RandomSource::seed(seed);
        EXPECT_EQ(drawsOf([&] { gene.mutate(rate + 1); }), 10u);
        return;
    }
    FAIL() << "no seed with a lone passing test";
}

TEST_F(GenomeTest, SpeciesStepsWrapAround) {
    std::set<int32_t> seen;
    for (uint32_t seed = 1; seed <= 40 && seen.size() < 4; ++seed) {
        for (const uint8_t start : {uint8_t{255}, uint8_t{0}}) {
            // At rate 1024 the species test is draw 35 and its sign draw 36.
            const std::vector<uint32_t> d = peek(seed, 36);
            const bool down = (d[35] & negative) != 0;
            BodyGene gene{};
            gene.species = start;
            gene.mutate(1024);
            const uint8_t expected = start == 255 ? (down ? 254 : 0) : (down ? 255 : 1);
            EXPECT_EQ(gene.species, expected);
            seen.insert(start * 2 + (down ? 1 : 0));
        }
    }
    EXPECT_EQ(seen.size(), 4u) << "both directions from both ends";
}

TEST_F(GenomeTest, MixTakesFieldsOnBitFour) {
    const Genome own = randomGenome(5);
    const Genome mate = randomGenome(6);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const std::vector<uint32_t> d = peek(seed, 12);
        BodyGene child = own.body;
        EXPECT_EQ(drawsOf([&] { child.mix(mate.body); }), 12u);
        auto pick = [&](int32_t i, int32_t ownValue, int32_t mateValue) {
            return (d[i] & 16) != 0 ? mateValue : ownValue;
        };
        EXPECT_EQ(child.startState, pick(0, own.body.startState, mate.body.startState));
        EXPECT_EQ(child.sizeClass, pick(9, own.body.sizeClass, mate.body.sizeClass));
        EXPECT_EQ(child.species, pick(10, own.body.species, mate.body.species));
        EXPECT_EQ(child.heading, pick(11, own.body.heading, mate.body.heading));
        for (int32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(child.motorPattern[j], own.body.motorPattern[j]); // never mixed
        }
    }
}

void countCall(void* context) {
    auto* at = static_cast<int64_t*>(context);
    EXPECT_EQ(*at, -1) << "called once";
    *at = static_cast<int64_t>(RandomSource::drawsSinceSeed());
}

TEST_F(GenomeTest, InheritWithoutMateMakesNoChoiceDraws) {
    const Genome parent = randomGenome(31);
    RandomSource::seed(32);
    Genome child;
    int64_t calledAt = -1;
    // 10 segment mutations of 9 draws and one body mutation of 20.
    EXPECT_EQ(drawsOf([&] { child.inherit(parent, nullptr, 0, countCall, &calledAt); }), 110u);
    EXPECT_EQ(encoded(child), encoded(parent));
    EXPECT_EQ(calledAt, -1) << "no mix, no hook";
}

TEST_F(GenomeTest, InheritWithMateInterleavesChoicesAndMutations) {
    const Genome own = randomGenome(41);
    const Genome mate = randomGenome(42);
    const std::vector<uint32_t> d = peek(43, 132);
    Genome child;
    int64_t calledAt = -1;
    EXPECT_EQ(drawsOf([&] { child.inherit(own, &mate, 0, countCall, &calledAt); }), 132u);
    for (int32_t i = 0; i < Genome::positions; ++i) {
        // Record i's choice is drawn after the 9 mutation draws of each record before it.
        const SegmentGene& source = (d[10 * i] & 256) != 0 ? mate.segments[i] : own.segments[i];
        EXPECT_EQ(encoded(child.segments[i]), encoded(source)) << "record " << i;
    }
    EXPECT_EQ(calledAt, 112) << "after the 100 segment draws and the 12 of the mix";
    BodyGene mixed = own.body;
    RandomSource::seed(43);
    for (int32_t i = 0; i < 100; ++i) {
        (void)RandomSource::next();
    }
    mixed.mix(mate.body);
    EXPECT_EQ(encoded(child.body), encoded(mixed));
}

TEST_F(GenomeTest, SameSeedBreedsTheSameGenomes) {
    auto breed = [] {
        RandomSource::seed(2024);
        Genome a;
        Genome b;
        a.randomize();
        b.randomize();
        Genome child;
        child.inherit(a, &b, 40);
        Genome grandchild;
        grandchild.inherit(child, nullptr, 40);
        return encoded(grandchild);
    };
    EXPECT_EQ(breed(), breed());
}

TEST_F(GenomeTest, EncodingLayout) {
    SegmentGene segment{};
    segment.dy = -3;
    segment.dx = 7;
    segment.motorDelay = 200;
    segment.flags = 0x81;
    const uint8_t colours[5] = {1, 2, 3, 4, 0};
    for (int32_t k = 0; k < 5; ++k) {
        segment.colors[k] = colours[k];
    }
    EXPECT_EQ(encoded(segment), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0xFD, 7, 200, 0x81}));

    BodyGene body{};
    body.startState = 1;
    body.species = 11;
    body.motorPattern[0] = 0xAA;
    body.motorPattern[7] = 0x55;
    body.heading = 300;
    std::vector<uint8_t> expected(21, 0);
    expected[0] = 1;
    expected[10] = 11;
    expected[11] = 0xAA;
    expected[18] = 0x55;
    expected[19] = 0x2C; // 300, little-endian
    expected[20] = 0x01;
    EXPECT_EQ(encoded(body), expected);
    body.heading = -2;
    EXPECT_EQ(encoded(body)[19], 0xFE);
    EXPECT_EQ(encoded(body)[20], 0xFF);
}

TEST_F(GenomeTest, EncodeDecodeRoundTrip) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Genome genome = randomGenome(seed);
        ByteBuffer buffer;
        for (const SegmentGene& segment : genome.segments) {
            segment.encode(buffer);
        }
        genome.body.encode(buffer);
        ASSERT_EQ(buffer.size, 10 * SegmentGene::encodedSize + BodyGene::encodedSize);

        Genome decoded;
        for (SegmentGene& segment : decoded.segments) {
            segment.decode(buffer);
        }
        decoded.body.decode(buffer);
        EXPECT_EQ(buffer.readPos, buffer.size);
        EXPECT_EQ(encoded(decoded), encoded(genome));
    }
}

TEST_F(GenomeTest, DecodeClampsSegmentValues) {
    struct Case {
        int8_t extent;
        int8_t decoded;
    };
    const Case extents[] = {{13, 0},    {-13, 0}, {127, 0}, {-128, 0}, {12, 12},
                            {-12, -12}, {11, 11}, {0, 0},   {1, 1},    {-1, -1}};
    for (const Case& c : extents) {
        SCOPED_TRACE(static_cast<int32_t>(c.extent));
        const uint8_t raw = static_cast<uint8_t>(c.extent);
        const uint8_t record[9] = {5, 255, 4, 0, 200, raw, raw, 77, 0xFF};
        ByteBuffer buffer;
        ASSERT_TRUE(buffer.append(record, 9));
        SegmentGene gene{};
        gene.decode(buffer);
        EXPECT_EQ(gene.dy, c.decoded);
        EXPECT_EQ(gene.dx, c.decoded);
        EXPECT_EQ(gene.colors[0], 0); // 5
        EXPECT_EQ(gene.colors[1], 0); // 255
        EXPECT_EQ(gene.colors[2], 4);
        EXPECT_EQ(gene.colors[4], 0); // 200
        EXPECT_EQ(gene.motorDelay, 77);
        EXPECT_EQ(gene.flags, 0xFF);
    }
}

TEST_F(GenomeTest, ShortDecodeKeepsWhatDoesNotFit) {
    const uint8_t record[6] = {1, 2, 3, 4, 0, 5};
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append(record, 6));
    SegmentGene gene{};
    gene.dx = 9;
    gene.motorDelay = 33;
    gene.colors[3] = 7; // clamped even when nothing more arrives
    gene.decode(buffer);
    EXPECT_EQ(gene.colors[3], 4);
    EXPECT_EQ(gene.dy, 5);
    EXPECT_EQ(gene.dx, 9);
    EXPECT_EQ(gene.motorDelay, 33);
}

} // namespace

} // namespace quorvane
