// The 534-byte record of a biot, the unit of the population file and of the BIOT message:
// both genomes, the motion, the segment lengths and colour states and the life counters,
// little-endian, floats in IEEE single precision, no header and no padding. Everything else
// (geometry, motors, sums, capacities, drawing state) is rebuilt on decoding.
//
// A record may come from a damaged file or a foreign program, so decoding limits every value
// that the body uses to index a table or that the step keeps within a range: sizeClass to 1..6,
// stage to 1..20 and not below sizeClass, colour states to 0..4, the motion to the ranges the
// step keeps it in, and the origin to a range in which box and gate arithmetic cannot overflow.
// A record written by a living biot passes through all of these unchanged, which is how
// recordDamage tells a damaged or foreign record from a sound one: by decoding it and writing it
// again.

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "biots/Habitat.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvane {

namespace {

constexpr int32_t genomeBytes =
    Genome::positions * SegmentGene::encodedSize + BodyGene::encodedSize;
constexpr int32_t motionBytes = 6 * 4;                  // velX, velY, posX, posY, spin, rotation
constexpr int32_t lengthBytes = biot::segmentSlots * 2; // segLength, 16 bits each
constexpr int32_t stateBytes = biot::segmentSlots;      // colorState, one byte each
constexpr int32_t counterBytes = 12 * 4;                // segTarget .. age
static_assert(2 * genomeBytes + motionBytes + lengthBytes + stateBytes + counterBytes ==
                  Biot::recordSize,
              "a biot record is 534 bytes");

constexpr int32_t fewestSlots = 4;
constexpr int32_t largestSizeClass = 6;
constexpr int32_t smallestStage = 20;
constexpr uint8_t highestColorState = 4;
constexpr float rotationLimit = 360.0f; // degrees
// Velocities: the contact nudges are not limited, so a living biot can move a little faster than
// the push limit of 3; a record keeps such a velocity. Only values far outside what a world
// can produce are cut, so that a move never leaves the integer range.
constexpr float transitVelocityLimit = 1048576.0f; // units per step
// Units. Beyond 2^24 a float position no longer changes by steps below one unit, and an origin
// this far out keeps every box, gate and wall sum well inside 32 bits.
constexpr float positionLimit = 16777216.0f;
constexpr int32_t originLimit = 1 << 24;

void appendU32(ByteBuffer& buffer, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    buffer.append(bytes, 4);
}

void appendI32(ByteBuffer& buffer, int32_t value) {
    appendU32(buffer, static_cast<uint32_t>(value));
}

void appendFloat(ByteBuffer& buffer, float value) {
    appendU32(buffer, std::bit_cast<uint32_t>(value));
}

// Each read leaves the field as it was when the buffer holds too few bytes.
void readU32(ByteBuffer& buffer, uint32_t& field) {
    uint8_t bytes[4];
    if (buffer.read(bytes, 4)) {
        field = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                (uint32_t(bytes[3]) << 24);
    }
}

void readI32(ByteBuffer& buffer, int32_t& field) {
    uint32_t value = static_cast<uint32_t>(field);
    readU32(buffer, value);
    field = static_cast<int32_t>(value);
}

void readFloat(ByteBuffer& buffer, float& field) {
    uint32_t value = std::bit_cast<uint32_t>(field);
    readU32(buffer, value);
    field = std::bit_cast<float>(value);
}

void encodeGenome(const Genome& genome, ByteBuffer& buffer) {
    for (const SegmentGene& gene : genome.segments) {
        gene.encode(buffer);
    }
    genome.body.encode(buffer);
}

void decodeGenome(Genome& genome, ByteBuffer& buffer) {
    for (SegmentGene& gene : genome.segments) {
        gene.decode(buffer);
    }
    genome.body.decode(buffer);
}

template <typename T>
T clamped(T value, T low, T high) {
    if (value < low) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

// Not a number or infinite becomes 0; the rest is limited to -limit..limit.
float saneFloat(float value, float limit) {
    if (!std::isfinite(value)) {
        return 0.0f;
    }
    return clamped(value, -limit, limit);
}

void clampSizeClass(BodyGene& body) {
    body.sizeClass = clamped<uint8_t>(body.sizeClass, 1, largestSizeClass);
}

// The fields of a record by the offset each begins at, for saying which one is damaged.
struct RecordField {
    int32_t offset;
    const char* name;
};
constexpr RecordField recordFields[] = {
    {0, "the segment genes of its own genome"},
    {Genome::positions * SegmentGene::encodedSize, "the body gene of its own genome"},
    {genomeBytes, "the segment genes of its mate's genome"},
    {genomeBytes + Genome::positions * SegmentGene::encodedSize,
     "the body gene of its mate's genome"},
    {222, "velX"},
    {226, "velY"},
    {230, "posX"},
    {234, "posY"},
    {238, "spin"},
    {242, "rotation"},
    {246, "segLength"},
    {406, "colorState"},
    {486, "segTarget"},
    {490, "segShown"},
    {494, "originX"},
    {498, "originY"},
    {502, "energy"},
    {506, "dying"},
    {510, "id"},
    {514, "parentId"},
    {518, "mated"},
    {522, "growEnergy"},
    {526, "stage"},
    {530, "age"},
};
static_assert(2 * genomeBytes == 222 && 2 * genomeBytes + motionBytes == 246 &&
                  246 + lengthBytes + stateBytes == 486 && 486 + counterBytes == Biot::recordSize,
              "the field offsets follow the record's layout");

// The identifier that marks a free contact record; no biot is ever given it.
constexpr uint32_t freeContactMark = 0xFFFFFFFF;

} // namespace

void Biot::encode(ByteBuffer& buffer) const {
    encodeGenome(ownGenome, buffer);
    encodeGenome(mateGenome, buffer);
    appendFloat(buffer, velX);
    appendFloat(buffer, velY);
    appendFloat(buffer, posX);
    appendFloat(buffer, posY);
    appendFloat(buffer, spin);
    appendFloat(buffer, rotation);
    uint8_t lengths[lengthBytes];
    for (int32_t h = 0; h < biot::segmentSlots; ++h) {
        const auto length = static_cast<uint16_t>(segLength[h]);
        lengths[2 * h] = static_cast<uint8_t>(length);
        lengths[2 * h + 1] = static_cast<uint8_t>(length >> 8);
    }
    buffer.append(lengths, lengthBytes);
    buffer.append(colorState, stateBytes);
    appendI32(buffer, segTarget);
    appendI32(buffer, segShown);
    appendI32(buffer, originX);
    appendI32(buffer, originY);
    appendI32(buffer, energy);
    appendI32(buffer, dying);
    appendU32(buffer, id);
    appendU32(buffer, parentId);
    appendI32(buffer, mated);
    appendI32(buffer, growEnergy);
    appendI32(buffer, stage);
    appendU32(buffer, age);
}

int32_t Biot::decode(ByteBuffer& buffer) {
    decodeFields(buffer);
    const int32_t sizeClass = ownGenome.body.sizeClass;
    fullCapacity = buildShape(sizeClass) * world->energyPerSegment;
    bodyLength = buildShape(stage); // the shape of the current stage is the one that stays
    regrowPending = 1;
    capacity = world->energyPerSegment * bodyLength;
    fitBox();
    renderImage(-1);
    renderMask();
    drawnLeft = left;
    drawnTop = top;
    return 1;
}

const char* Biot::recordDamage(ByteBuffer& record) {
    if (record.size != recordSize) {
        return "its length";
    }
    const int32_t readFrom = record.readPos;
    record.readPos = 0;
    Biot decoded(nullptr);
    decoded.decodeFields(record);
    record.readPos = readFrom;
    ByteBuffer again(recordSize);
    decoded.encode(again);
    if (again.size != recordSize) {
        return nullptr; // no memory to compare with: the loader's own checks still hold
    }
    const char* damaged = nullptr;
    for (int32_t at = 0; at < recordSize && damaged == nullptr; ++at) {
        if (again.data[at] != record.data[at]) {
            for (const RecordField& field : recordFields) {
                if (field.offset <= at) {
                    damaged = field.name;
                }
            }
        }
    }
    if (damaged == nullptr && decoded.id == freeContactMark) {
        damaged = "id";
    }
    return damaged;
}

void Biot::decodeFields(ByteBuffer& buffer) {
    decodeGenome(ownGenome, buffer);
    decodeGenome(mateGenome, buffer);
    readFloat(buffer, velX);
    readFloat(buffer, velY);
    readFloat(buffer, posX);
    readFloat(buffer, posY);
    readFloat(buffer, spin);
    readFloat(buffer, rotation);
    uint8_t lengths[lengthBytes];
    if (buffer.read(lengths, lengthBytes)) {
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            segLength[h] = static_cast<int16_t>(lengths[2 * h] | (lengths[2 * h + 1] << 8));
        }
    }
    uint8_t states[stateBytes];
    if (buffer.read(states, stateBytes)) {
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            colorState[h] = states[h];
        }
    }
    readI32(buffer, segTarget);
    readI32(buffer, segShown);
    readI32(buffer, originX);
    readI32(buffer, originY);
    readI32(buffer, energy);
    readI32(buffer, dying);
    readU32(buffer, id);
    readU32(buffer, parentId);
    readI32(buffer, mated);
    readI32(buffer, growEnergy);
    readI32(buffer, stage);
    readU32(buffer, age);

    segTarget = clamped(segTarget, fewestSlots, biot::segmentSlots);
    segShown = clamped(segShown, 1, segTarget);
    clampSizeClass(ownGenome.body);
    // A mate genome is inherited from at the next birth (whenever mated is not 0); one that was
    // never filled stays zero.
    if (mated != 0) {
        clampSizeClass(mateGenome.body);
    }
    const int32_t sizeClass = ownGenome.body.sizeClass;
    stage = clamped(stage, 1, smallestStage);
    if (stage < sizeClass) {
        stage = sizeClass;
    }
    for (uint8_t& state : colorState) {
        state = std::min(state, highestColorState);
    }
    velX = saneFloat(velX, transitVelocityLimit);
    velY = saneFloat(velY, transitVelocityLimit);
    spin = saneFloat(spin, biot::spinLimit);
    rotation = saneFloat(rotation, rotationLimit);
    posX = saneFloat(posX, positionLimit);
    posY = saneFloat(posY, positionLimit);
    originX = clamped(originX, -originLimit, originLimit);
    originY = clamped(originY, -originLimit, originLimit);
}

} // namespace quorvane
