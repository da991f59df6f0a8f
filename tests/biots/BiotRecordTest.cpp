/*
 * Checks the 534-byte record that Biot::encode writes and Biot::decode reads, and the limits that
 * decode puts on the values it finds there. The helpers turn a biot into a plain byte vector and
 * back, so a test can encode one biot, overwrite bytes at known offsets and decode the result into
 * a second biot. A round trip gives back identical bytes as long as the stored values already lie
 * within decode's limits. Random genes come from the shared RandomSource, so it is seeded before
 * they are drawn. The last test also writes the fuzz seeds to disk when they are absent.
 */
#include "base/ByteBuffer.h"
#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/World.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace quorvane {

namespace {

using fixture::WorldFixture;
using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector, since the buffer ends with this call. Vectors compare by
// content, so a whole record can be checked with one EXPECT_EQ.
Bytes encoded(const Biot& biot) {
    ByteBuffer buffer;
    biot.encode(buffer);
    return Bytes(buffer.data, buffer.data + buffer.size);
}

// Passes on decode's own result, which is expected to be 1 even for a short or empty record. The
// append is checked with EXPECT_TRUE because a fatal ASSERT needs a function that returns void.
int32_t decodeInto(Biot& biot, const Bytes& bytes) {
    ByteBuffer buffer;
    // data() of an empty vector may be null, so an empty record skips the append and decode gets
    // an untouched buffer.
    if (!bytes.empty()) {
        EXPECT_TRUE(buffer.append(bytes.data(), static_cast<int32_t>(bytes.size())));
    }
    return biot.decode(buffer);
}

// Works from the highest byte down, so the bytes D4 C3 B2 A1 give 0xA1B2C3D4. offset + size must
// not pass the end of the vector, and size is at most 4. Short fields are not sign-extended: a
// 16-bit -2 reads back as 0xFFFE.
uint32_t readLittleEndian(const Bytes& bytes, int32_t offset, int32_t size) {
    uint32_t value = 0;
    for (int32_t i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

// The inverse of readLittleEndian; it overwrites bytes in place and never lengthens the record.
// size must stay within 4, since shifting a 32-bit value by 32 or more is undefined. Callers cast
// negative numbers first, so -5 is stored as FB FF FF FF.
void writeLittleEndian(Bytes& bytes, int32_t offset, int32_t size, uint32_t value) {
    for (int32_t i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A random biot with every stored field moved off its starting value.
Biot& livedIn(WorldFixture& f, uint32_t seed) {
    // Seeding here makes the draws repeat for a given seed, whatever ran before. The values set by
    // hand below have to stay within decode's limits, such as 4 for a colour state, or a round
    // trip would change them.
    RandomSource::seed(seed);
    Biot& biot = f.add();
    biot.createRandom();
    biot.mateGenome.randomize();
    biot.mated = 17;
    biot.velX = 1.25f;
    biot.velY = -2.5f;
    biot.posX += 0.75f;
    biot.posY -= 0.25f;
    biot.spin = -3.5f;
    biot.rotation = 123.5f;
    // A negative length stands for a severed segment that has yet to regrow, so the record must
    // keep the sign.
    biot.segLength[0] = static_cast<int16_t>(-biot.segFullLength[0]);
    biot.segLength[1] = 1;
    biot.colorState[5] = 3;
    biot.segShown = 24;
    biot.energy -= 1000;
    biot.dying = 1;
    biot.age = 9123;
    return biot;
}

// Beyond the byte comparison, this looks at fields that have no place in the record: the box, the
// images and the capacity. Decode has to rebuild them, or the copy would hold the right bytes and
// still not be usable.
TEST(BiotRecord, aRecordDecodesAndEncodesToTheSameBytes) {
    WorldFixture f(640, 480);
    for (uint32_t seed : {1u, 2u, 3u}) {
        const Bytes record = encoded(livedIn(f, seed));
        ASSERT_EQ(record.size(), 534u);
        Biot& copy = f.add();
        EXPECT_EQ(decodeInto(copy, record), 1);
        EXPECT_EQ(encoded(copy), record) << "seed " << seed;
        EXPECT_EQ(copy.regrowPending, 1);
        EXPECT_EQ(copy.left, copy.originX + copy.minX);
        EXPECT_EQ(copy.bottom, copy.originY + copy.maxY);
        EXPECT_EQ(copy.drawnLeft, copy.left);
        EXPECT_EQ(copy.drawnTop, copy.top);
        EXPECT_NE(copy.image, nullptr);
        EXPECT_NE(copy.mask, nullptr);
        EXPECT_EQ(copy.capacity, 1600 * copy.bodyLength);
    }
}

// Compares derived values instead of stored ones. Full capacity, light gain, motors, thrust and
// mass have no bytes of their own, so equal values show that decode builds the same body from the
// genes as createRandom did.
TEST(BiotRecord, aFreshBiotIsRebuiltWithTheSameBody) {
    WorldFixture f(640, 480);
    RandomSource::seed(99);
    Biot& original = f.add();
    original.createRandom();
    const Bytes record = encoded(original);
    Biot& copy = f.add();
    decodeInto(copy, record);
    EXPECT_EQ(encoded(copy), record);
    EXPECT_EQ(copy.fullCapacity, original.fullCapacity);
    EXPECT_EQ(copy.bodyLength, original.bodyLength);
    EXPECT_EQ(copy.lightGain, original.lightGain);
    EXPECT_EQ(copy.motorCount, original.motorCount);
    EXPECT_EQ(copy.thrust, original.thrust);
    EXPECT_EQ(copy.mass, original.mass);
    EXPECT_EQ(copy.left, original.left);
    EXPECT_EQ(copy.right, original.right);
    EXPECT_EQ(copy.top, original.top);
    EXPECT_EQ(copy.bottom, original.bottom);
    for (int32_t h = 0; h < biot::segmentSlots; ++h) {
        EXPECT_EQ(copy.segFullLength[h], original.segFullLength[h]) << h;
        EXPECT_EQ(copy.segColor[h], original.segColor[h]) << h;
    }
}

// Pins the layout down so that a field moved, resized or swapped fails by name; neighbouring
// fields hold different values for that purpose. A genome takes 111 bytes: ten segments of 9
// bytes, then 21 bytes of body with the heading at 109. The mate genome follows at 111, which puts
// its heading at 111 + 109 = 220.
TEST(BiotRecord, fieldsLieAtTheirOffsetsLittleEndian) {
    WorldFixture f;
    Biot biot(&f.world);
    biot.ownGenome.segments[0].colors[0] = 1;
    biot.ownGenome.segments[0].dy = -5;
    biot.ownGenome.segments[0].dx = 6;
    biot.ownGenome.segments[0].motorDelay = 200;
    biot.ownGenome.segments[0].flags = 0x81;
    biot.ownGenome.segments[9].flags = 0x42;
    biot.ownGenome.body.startState = 0x11;
    biot.ownGenome.body.species = 0x22;
    biot.ownGenome.body.motorPattern[0] = 0x33;
    biot.ownGenome.body.heading = 300;
    biot.mateGenome.segments[0].colors[0] = 4;
    biot.mateGenome.body.startState = 0x44;
    biot.mateGenome.body.heading = -2;
    biot.velX = 1.5f;
    biot.velY = -2.0f;
    biot.posX = 10.0f;
    biot.posY = 0.5f;
    biot.spin = 3.0f;
    biot.rotation = -90.0f;
    biot.segLength[0] = -2;
    biot.segLength[79] = 0x1234;
    biot.colorState[0] = 3;
    biot.colorState[79] = 2;
    biot.segTarget = 80;
    biot.segShown = 24;
    biot.originX = -7;
    biot.originY = 300;
    biot.energy = 123456;
    biot.dying = 1;
    biot.id = 0xA1B2C3D4u;
    biot.parentId = 0x01020304u;
    biot.mated = 9;
    biot.growEnergy = 4444;
    biot.stage = 7;
    biot.age = 0xDEADBEEFu;
    const Bytes record = encoded(biot);
    ASSERT_EQ(record.size(), 534u);

    struct Field {
        const char* name;
        int32_t offset, size;
        uint32_t value;
    };
    // The values are the raw bits expected in the record: -5 in one byte is 0xFB, -7 in four bytes
    // is 0xFFFFFFF9, and floats are compared by bit pattern. First and last elements show how far
    // an array runs: with 2 bytes per length, segLength[79] lies at 246 + 158 = 404.
    const Field fields[] = {
        {"colors[0]", 0, 1, 1},
        {"dy", 5, 1, 0xFB},
        {"dx", 6, 1, 6},
        {"motorDelay", 7, 1, 200},
        {"flags", 8, 1, 0x81},
        {"segment 9 flags", 89, 1, 0x42},
        {"startState", 90, 1, 0x11},
        {"species", 100, 1, 0x22},
        {"motorPattern[0]", 101, 1, 0x33},
        {"heading", 109, 2, 300},
        {"mate colors[0]", 111, 1, 4},
        {"mate startState", 201, 1, 0x44},
        {"mate heading", 220, 2, 0xFFFE},
        {"velX", 222, 4, std::bit_cast<uint32_t>(1.5f)},
        {"velY", 226, 4, std::bit_cast<uint32_t>(-2.0f)},
        {"posX", 230, 4, std::bit_cast<uint32_t>(10.0f)},
        {"posY", 234, 4, std::bit_cast<uint32_t>(0.5f)},
        {"spin", 238, 4, std::bit_cast<uint32_t>(3.0f)},
        {"rotation", 242, 4, std::bit_cast<uint32_t>(-90.0f)},
        {"segLength[0]", 246, 2, 0xFFFE},
        {"segLength[79]", 404, 2, 0x1234},
        {"colorState[0]", 406, 1, 3},
        {"colorState[79]", 485, 1, 2},
        {"segTarget", 486, 4, 80},
        {"segShown", 490, 4, 24},
        {"originX", 494, 4, 0xFFFFFFF9u},
        {"originY", 498, 4, 300},
        {"energy", 502, 4, 123456},
        {"dying", 506, 4, 1},
        {"id", 510, 4, 0xA1B2C3D4u},
        {"parentId", 514, 4, 0x01020304u},
        {"mated", 518, 4, 9},
        {"growEnergy", 522, 4, 4444},
        {"stage", 526, 4, 7},
        {"age", 530, 4, 0xDEADBEEFu},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(readLittleEndian(record, field.offset, field.size), field.value) << field.name;
    }
}

// Where the tests below overwrite single fields; these must agree with the table above. The mate's
// sizeClass lies one genome further on than the biot's own: 99 + 111 = 210.
constexpr int32_t sizeClassOffset = 99;
constexpr int32_t colorStateOffset = 406;
constexpr int32_t segTargetOffset = 486;
constexpr int32_t segShownOffset = 490;
constexpr int32_t matedOffset = 518;
constexpr int32_t stageOffset = 526;
constexpr int32_t mateSizeClassOffset = 210;

// Decode pulls bad counts into range instead of rejecting the record, so it still returns 1.
// segTarget ends up in 4 to 80, segShown in 1 to 80, sizeClass in 1 to 6, and a colour state at 4
// or below.
TEST(BiotRecord, decodingLimitsCountsStagesAndStates) {
    struct Case {
        int32_t segTarget, segShown, stage;
        uint8_t sizeClass, state;
        int32_t wantTarget, wantShown, wantStage;
        uint8_t wantSizeClass, wantState;
    };
    // The lower bound of stage is the sizeClass after its own limit, so the order of the two
    // matters. With sizeClass 200 and stage 4, the class first becomes 6 and the stage is then
    // raised to 6.
    const Case cases[] = {
        {100, 90, 5, 3, 0, 80, 80, 5, 3, 0},
        {2, 0, 5, 3, 0, 4, 1, 5, 3, 0},
        {40, -5, 5, 3, 0, 40, 1, 5, 3, 0},
        {40, 30, 0, 3, 0, 40, 30, 3, 3, 0},   // stage below sizeClass
        {40, 30, 99, 3, 0, 40, 30, 20, 3, 0}, // stage past the table
        {40, 30, 2, 5, 0, 40, 30, 5, 5, 0},
        {40, 30, 0, 0, 0, 40, 30, 1, 1, 0},   // sizeClass 0
        {40, 30, 4, 200, 0, 40, 30, 6, 6, 0}, // sizeClass 200
        {40, 30, 9, 2, 200, 40, 30, 9, 2, 4}, // colour state past the genes' five
        {40, 30, 9, 2, 5, 40, 30, 9, 2, 4},
    };
    WorldFixture f(640, 480);
    RandomSource::seed(5);
    Biot& original = f.add();
    original.createRandom();
    const Bytes valid = encoded(original);
    for (const Case& c : cases) {
        // Starting again from the valid record keeps the changes of one case out of the next.
        Bytes record = valid;
        writeLittleEndian(record, segTargetOffset, 4, static_cast<uint32_t>(c.segTarget));
        writeLittleEndian(record, segShownOffset, 4, static_cast<uint32_t>(c.segShown));
        writeLittleEndian(record, stageOffset, 4, static_cast<uint32_t>(c.stage));
        record[sizeClassOffset] = c.sizeClass;
        record[colorStateOffset] = c.state;
        Biot copy(&f.world);
        EXPECT_EQ(decodeInto(copy, record), 1);
        EXPECT_EQ(copy.segTarget, c.wantTarget) << c.segTarget << "/" << c.segShown;
        EXPECT_EQ(copy.segShown, c.wantShown) << c.segTarget << "/" << c.segShown;
        EXPECT_EQ(copy.stage, c.wantStage) << c.stage << " class " << int(c.sizeClass);
        EXPECT_EQ(copy.ownGenome.body.sizeClass, c.wantSizeClass);
        EXPECT_EQ(copy.colorState[0], c.wantState);
    }
}

// Two rules apply to the floats: NaN and infinities become 0, while finite values that are too
// large move to the nearest limit. So a position of 1e30 becomes 2^24 = 16777216, yet minus
// infinity becomes 0 and not -2^24.
TEST(BiotRecord, decodingLimitsTheMotionAndThePlace) {
    WorldFixture f(640, 480);
    RandomSource::seed(6);
    Biot& original = f.add();
    original.createRandom();
    Bytes record = encoded(original);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    writeLittleEndian(record, 222, 4, std::bit_cast<uint32_t>(nan));       // velX
    writeLittleEndian(record, 226, 4, std::bit_cast<uint32_t>(3.25f));     // velY
    writeLittleEndian(record, 230, 4, std::bit_cast<uint32_t>(1e30f));     // posX
    writeLittleEndian(record, 234, 4, std::bit_cast<uint32_t>(-infinity)); // posY
    writeLittleEndian(record, 238, 4, std::bit_cast<uint32_t>(-100.0f));   // spin
    writeLittleEndian(record, 242, 4, std::bit_cast<uint32_t>(infinity));  // rotation
    writeLittleEndian(record, 494, 4, static_cast<uint32_t>(INT32_MAX));   // originX
    writeLittleEndian(record, 498, 4, static_cast<uint32_t>(INT32_MIN));   // originY
    Biot copy(&f.world);
    decodeInto(copy, record);
    // NaN compares false with any bound, so an ordinary range check can let it through; it has to
    // be caught separately.
    EXPECT_EQ(copy.velX, 0.0f);
    EXPECT_EQ(copy.velY, 3.25f) << "nudged biots move a little past the push limit";
    EXPECT_EQ(copy.posX, 16777216.0f);
    EXPECT_EQ(copy.posY, 0.0f);
    EXPECT_EQ(copy.spin, -12.0f);
    EXPECT_EQ(copy.rotation, 0.0f);
    // Keeping the origin within 2^24 either way leaves room to add the box offsets, where
    // INT32_MAX plus a positive maxX would overflow.
    EXPECT_EQ(copy.originX, 1 << 24);
    EXPECT_EQ(copy.originY, -(1 << 24));
    EXPECT_EQ(copy.right, copy.originX + copy.maxX);
    EXPECT_EQ(copy.top, copy.originY + copy.minY);

    // The limit on a decoded velocity is far wider than the one on a motor push: 3.25 was kept
    // above, and -1e30 stops at -2^20 = -1048576.
    writeLittleEndian(record, 226, 4, std::bit_cast<uint32_t>(-1e30f)); // velY far out
    Biot far(&f.world);
    decodeInto(far, record);
    EXPECT_EQ(far.velY, -1048576.0f);
}

// Without a mate the second genome stays as it was read. Raising its zero sizeClass to 1 would
// change byte 210 and spoil the round trip of a biot that never mated.
TEST(BiotRecord, aMateGenomeIsLimitedOnlyWhenTheBiotCarriesOne) {
    WorldFixture f(640, 480);
    RandomSource::seed(8);
    Biot& original = f.add();
    original.createRandom(); // never mated: the mate genome is all zero
    Bytes record = encoded(original);
    Biot unmated(&f.world);
    decodeInto(unmated, record);
    EXPECT_EQ(unmated.mateGenome.body.sizeClass, 0);

    writeLittleEndian(record, matedOffset, 4, 12);
    record[mateSizeClassOffset] = 0;
    Biot mated(&f.world);
    decodeInto(mated, record);
    EXPECT_EQ(mated.mated, 12);
    EXPECT_EQ(mated.mateGenome.body.sizeClass, 1);
    record[mateSizeClassOffset] = 77;
    Biot mated2(&f.world);
    decodeInto(mated2, record);
    EXPECT_EQ(mated2.mateGenome.body.sizeClass, 6);
    // A birth uses the mate genome whenever mated is not 0, negative values included.
    writeLittleEndian(record, matedOffset, 4, static_cast<uint32_t>(-5));
    // The record still holds the 77 written above, so a result of 6 shows that the limit was
    // applied for a negative count too.
    Biot negative(&f.world);
    decodeInto(negative, record);
    EXPECT_EQ(negative.mateGenome.body.sizeClass, 6);
}

// Ninety bytes are exactly the ten gene segments of 9 bytes, so reading stops where the body's
// fields begin. Running short is not an error, and the limits are applied to the unread fields as
// well.
TEST(BiotRecord, aShortRecordLeavesTheMissingFieldsAsConstructed) {
    WorldFixture f(640, 480);
    const Bytes record = encoded(livedIn(f, 4));
    const Bytes genesOnly(record.begin(), record.begin() + 90);
    Biot copy(&f.world);
    EXPECT_EQ(decodeInto(copy, genesOnly), 1);
    EXPECT_EQ(std::memcmp(encoded(copy).data(), record.data(), 90), 0);
    EXPECT_EQ(copy.ownGenome.body.sizeClass, 1); // unread, then limited
    EXPECT_EQ(copy.velX, 0.0f);
    EXPECT_EQ(copy.energy, 0);
    EXPECT_EQ(copy.id, 0u);
    EXPECT_EQ(copy.segTarget, 4); // 1 as constructed, then limited
    EXPECT_EQ(copy.segShown, 4);
    EXPECT_EQ(copy.stage, 1);

    Biot empty(&f.world);
    EXPECT_EQ(decodeInto(empty, Bytes{}), 1);
    EXPECT_EQ(empty.bodyLength, 0);
}

// The fuzz target's seed corpus: valid records written here once and committed. Every file
// found there must still decode and encode to its own first 534 bytes.
TEST(BiotRecord, seedCorpusHoldsValidRecords) {
    const std::filesystem::path folder =
        std::filesystem::path(QUOR_SOURCE_DIR) / "tests/fuzz/corpus/BiotRecord";
    struct Seed {
        uint32_t seed;
        const char* name;
        int32_t options; // a byte after the record selects the fuzz target's drawing options
    };
    // -1 leaves the file at the bare 534 bytes; the 3 is appended as one more byte, which makes
    // 535.
    const Seed seeds[] = {{11, "record-11.bin", -1}, {12, "record-12-options.bin", 3}};
    WorldFixture f(640, 480);
    for (const Seed& s : seeds) {
        const std::filesystem::path path = folder / s.name;
        // A file already present is left alone, so later runs test the stored bytes and not fresh
        // output of the current encoder.
        if (!std::filesystem::exists(path)) {
            Bytes bytes = encoded(livedIn(f, s.seed));
            if (s.options >= 0) {
                bytes.push_back(static_cast<uint8_t>(s.options));
            }
            std::filesystem::create_directories(folder);
            // The stream closes at the end of this block, which flushes the file before the loop
            // below reads it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    // The loop takes whatever the folder holds, so seeds added by hand are tested too. The count
    // keeps an empty folder from passing unnoticed.
    int32_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // This has to be fatal: with fewer bytes, begin() + 534 would run past the end of the
        // vector.
        ASSERT_GE(bytes.size(), 534u) << entry.path();
        const Bytes record(bytes.begin(), bytes.begin() + 534);
        Biot copy(&f.world);
        decodeInto(copy, record);
        EXPECT_EQ(encoded(copy), record) << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 2);
}

} // namespace

} // namespace quorvane
