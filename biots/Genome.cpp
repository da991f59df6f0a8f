// Every operation here draws a fixed, documented number of values in a fixed order: a mutation
// test always draws, whether or not it passes, and a passing test draws its new value at once.
// Changing the order or count of draws changes every world grown from a typed seed.

#include "biots/Genome.h"

#include "base/ByteBuffer.h"

namespace quorvane {

namespace {

constexpr uint32_t mutationMask = 1023; // a test passes when draw & 1023 is below the rate
constexpr uint32_t negativeBit = 1u << 31;
constexpr uint32_t mixBit = 16;         // mix takes the mate's field when this bit is drawn
constexpr uint32_t mateRecordBit = 256; // inherit takes the mate's segment record
constexpr int8_t largestDecodedExtent = 12;
constexpr uint8_t colourCount = 5;
constexpr uint32_t sizeClasses = 6;
constexpr uint32_t degrees = 360;

uint32_t draw() {
    return RandomSource::next();
}

bool mutationTest(int32_t rate) {
    return static_cast<int32_t>(draw() & mutationMask) < rate;
}

// -(m + 2) or m + 2 with m = draw mod 9: never within -1..1, never beyond +-10.
int8_t signedExtent() {
    const auto magnitude = static_cast<int8_t>(draw() % 9 + 2);
    return (draw() & negativeBit) != 0 ? static_cast<int8_t>(-magnitude) : magnitude;
}

uint8_t drawByte() {
    return static_cast<uint8_t>(draw() & 255);
}

uint8_t drawSizeClass() {
    return static_cast<uint8_t>(draw() % sizeClasses + 1);
}

int16_t drawHeading() {
    return static_cast<int16_t>(draw() % degrees);
}

int8_t clampedExtent(uint8_t raw) {
    const auto value = static_cast<int8_t>(raw);
    return value < -largestDecodedExtent || value > largestDecodedExtent ? int8_t{0} : value;
}

// The body fields that mutate and mix as plain bytes, in declaration order.
uint8_t BodyGene::*const mutableBytes[] = {
    &BodyGene::startState,   &BodyGene::colorChange, &BodyGene::familyFight,
    &BodyGene::siblingFight, &BodyGene::scatter,     &BodyGene::litter,
    &BodyGene::symmetry,     &BodyGene::mirror,      &BodyGene::spare,
};

// Every 8-bit body field from startState to species: drawn, mixed and encoded in this order.
uint8_t BodyGene::*const allBytes[] = {
    &BodyGene::startState, &BodyGene::colorChange, &BodyGene::familyFight, &BodyGene::siblingFight,
    &BodyGene::scatter,    &BodyGene::litter,      &BodyGene::symmetry,    &BodyGene::mirror,
    &BodyGene::spare,      &BodyGene::sizeClass,   &BodyGene::species,
};

constexpr int32_t motorPatterns = 8;

} // namespace

void SegmentGene::randomize() {
    dy = signedExtent();
    dx = signedExtent();
    // A second draw for every non-zero colour: 0 comes out with chance 9/25, 1..4 with 4/25 each.
    for (uint8_t& colour : colors) {
        colour = static_cast<uint8_t>(draw() % colourCount);
        if (colour != 0) {
            colour = static_cast<uint8_t>(draw() % colourCount);
        }
    }
    motorDelay = drawByte();
    flags = drawByte();
}

void SegmentGene::mutate(int32_t rate) {
    if (mutationTest(rate)) {
        dy = signedExtent();
    }
    if (mutationTest(rate)) {
        dx = signedExtent();
    }
    for (uint8_t& colour : colors) {
        if (mutationTest(rate)) {
            colour = static_cast<uint8_t>(draw() % colourCount);
        }
    }
    if (mutationTest(rate)) {
        motorDelay = drawByte();
    }
    // Inverting toggles bit 0, which grows or removes this position on every arm.
    if (mutationTest(rate)) {
        flags = static_cast<uint8_t>(~flags);
    }
}

void SegmentGene::encode(ByteBuffer& buffer) const {
    uint8_t bytes[encodedSize];
    for (int32_t k = 0; k < colourCount; ++k) {
        bytes[k] = colors[k];
    }
    bytes[5] = static_cast<uint8_t>(dy);
    bytes[6] = static_cast<uint8_t>(dx);
    bytes[7] = motorDelay;
    bytes[8] = flags;
    buffer.append(bytes, encodedSize);
}

void SegmentGene::decode(ByteBuffer& buffer) {
    // Field by field, so that a short buffer leaves the fields it cannot fill as they were.
    (void)buffer.read(colors, colourCount);
    uint8_t raw = static_cast<uint8_t>(dy);
    (void)buffer.read(&raw, 1);
    dy = clampedExtent(raw);
    raw = static_cast<uint8_t>(dx);
    (void)buffer.read(&raw, 1);
    dx = clampedExtent(raw);
    (void)buffer.read(&motorDelay, 1);
    (void)buffer.read(&flags, 1);
    for (uint8_t& colour : colors) {
        if (colour >= colourCount) {
            colour = 0;
        }
    }
}

void BodyGene::randomize() {
    for (uint8_t BodyGene::*field : allBytes) {
        this->*field = drawByte();
    }
    for (uint8_t& pattern : motorPattern) {
        pattern = drawByte();
    }
    heading = drawHeading();
    // Replaces the byte drawn for it above.
    sizeClass = drawSizeClass();
}

void BodyGene::mutate(int32_t rate) {
    for (uint8_t BodyGene::*field : mutableBytes) {
        if (mutationTest(rate)) {
            this->*field = drawByte();
        }
    }
    for (uint8_t& pattern : motorPattern) {
        if (mutationTest(rate)) {
            pattern = drawByte();
        }
    }
    // The species drifts by one step, wrapping within 8 bits, so neighbours stay mates.
    if (mutationTest(rate)) {
        species = (draw() & negativeBit) != 0 ? static_cast<uint8_t>(species - 1)
                                              : static_cast<uint8_t>(species + 1);
    }
    if (mutationTest(rate)) {
        sizeClass = drawSizeClass();
    }
    if (mutationTest(rate)) {
        heading = drawHeading();
    }
}

void BodyGene::mix(const BodyGene& mate) {
    for (uint8_t BodyGene::*field : allBytes) {
        if ((draw() & mixBit) != 0) {
            this->*field = mate.*field;
        }
    }
    if ((draw() & mixBit) != 0) {
        heading = mate.heading;
    }
}

void BodyGene::encode(ByteBuffer& buffer) const {
    uint8_t bytes[encodedSize];
    int32_t at = 0;
    for (uint8_t BodyGene::*field : allBytes) {
        bytes[at++] = this->*field;
    }
    for (const uint8_t pattern : motorPattern) {
        bytes[at++] = pattern;
    }
    const auto h = static_cast<uint16_t>(heading);
    bytes[at++] = static_cast<uint8_t>(h & 0xFF);
    bytes[at++] = static_cast<uint8_t>(h >> 8);
    buffer.append(bytes, encodedSize);
}

void BodyGene::decode(ByteBuffer& buffer) {
    for (uint8_t BodyGene::*field : allBytes) {
        (void)buffer.read(&(this->*field), 1);
    }
    (void)buffer.read(motorPattern, motorPatterns);
    uint8_t bytes[2];
    if (buffer.read(bytes, 2)) {
        heading = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    }
}

void Genome::randomize() {
    for (SegmentGene& segment : segments) {
        segment.randomize();
    }
    body.randomize();
}

void Genome::inherit(const Genome& own, const Genome* mate, int32_t rate, void (*afterMix)(void*),
                     void* context) {
    // Choice and mutation draws interleave record by record.
    for (int32_t i = 0; i < positions; ++i) {
        if (mate != nullptr && (draw() & mateRecordBit) != 0) {
            segments[i] = mate->segments[i];
        } else {
            segments[i] = own.segments[i];
        }
        segments[i].mutate(rate);
    }
    if (mate != nullptr) {
        // Copied first, so that a child filled in place of its parent's mate genome still mixes
        // with the mate's original body gene.
        const BodyGene mateBody = mate->body;
        body = own.body;
        body.mix(mateBody);
        if (afterMix != nullptr) {
            afterMix(context);
        }
    } else {
        body = own.body;
    }
    body.mutate(rate);
}

} // namespace quorvane
