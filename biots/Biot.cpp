// The body of a biot: its construction from the genome, its placement in the world and the
// change of one segment's colour state. The arithmetic keeps the types it has always had (the
// end points and push vectors truncated from floats, the sums in doubles, the thrust estimate in
// integers), because the same seed must grow the same bodies on every machine.

#include "biots/Biot.h"

#include "base/Trigonometry.h"
#include "biots/Habitat.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

namespace biot {

const double stageScale[21] = {
    1.0, // unused
    0.7,  0.76, 0.84, 0.92, 1.0,  1.1,  1.22, 1.34, 1.48, 1.7,
    1.94, 2.21, 2.47, 2.77, 3.11, 3.48, 3.9,  4.36, 4.89, 5.47,
};
const int32_t mirrorAngle[8] = {0, 0, 180, 180, 90, 90, 270, 270};
const int32_t mirrorFactorX[8] = {1, 1, 1, 1, 1, -1, 1, -1};
const int32_t mirrorFactorY[8] = {1, -1, 1, -1, 1, 1, 1, 1};
const Point neighbourOffsets[8] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                   {0, 1},   {1, -1}, {1, 0},  {1, 1}};

} // namespace biot

namespace {

constexpr int32_t smallestStage = 20; // the largest stage number, the smallest body
constexpr int32_t placementTries = 24;
constexpr int32_t crowdedTries = 8;       // more failed placements than this count as crowding
constexpr int32_t crowdingPerFailure = 4; // crowding a failed or hard placement adds

float limited(float value, float limit) {
    if (value > limit) {
        return limit;
    }
    if (value < -limit) {
        return -limit;
    }
    return value;
}

// The colour a segment gene shows in a colour state; without white segments when the world's
// mode has no mating (asexual 2).
int32_t shownColour(const SegmentGene& gene, int32_t state, int32_t asexual) {
    int32_t colour = gene.colors[state];
    if (asexual == 2 && colour == colourNumber(ColourNumber::white)) {
        colour = colourNumber(ColourNumber::green);
    }
    return colour;
}

} // namespace

Biot::Biot(Habitat* home) : world(home) {}

Biot::~Biot() {
    releaseImages();
}

void Biot::releaseImages() {
    platform::gdi::deleteBitmap(image);
    platform::gdi::deleteBitmap(mask);
    image = nullptr;
    mask = nullptr;
}

int32_t Biot::createRandom() {
    segTarget = biot::segmentSlots;
    ownGenome.randomize();
    parentId = world->newBiotId();
    velX = 0;
    velY = 0;
    build(1);
    return placeRandomly();
}

void Biot::build(int32_t full) {
    const BodyGene& body = ownGenome.body;
    const int32_t sizeClass = body.sizeClass;
    for (uint8_t& state : colorState) {
        state = static_cast<uint8_t>(body.startState % 5u);
    }
    fullCapacity = buildShape(sizeClass) * world->energyPerSegment;
    if (full != 0 || energy <= 0) {
        energy = fullCapacity;
    }
    if (energy <= 0) {
        stage = smallestStage;
    } else {
        // At full energy one stage smaller than full size; at a fifth of it sizeClass + 9.
        stage = sizeClass + (2 * fullCapacity) / energy - 1;
        if (stage > smallestStage) {
            stage = smallestStage;
        }
        if (stage < sizeClass) {
            stage = sizeClass;
        }
    }
    growEnergy = (2 * fullCapacity) / (stage - sizeClass + 1);
    bodyLength = buildShape(stage);
    capacity = world->energyPerSegment * bodyLength;
    id = world->newBiotId();
    for (int32_t h = 0; h < biot::segmentSlots; ++h) {
        segLength[h] = segFullLength[h];
    }
}

namespace {

// The part of an arm vector that depends only on the gene's extents and the stage: its length
// and base angle. All arms of a position share it in the evenly turned layout (and pairs of arms
// in the mirrored one), so a body works it out once per position and extents, not per arm.
using ArmBase = Biot::ArmBase;

// The base angle: the direction of (x0, y0); but a gene without a vertical extent points along
// +y (or -y), not along x.
double baseAngle(const ArmBase& arm) {
    if (arm.y0 == 0) {
        return arm.x0 > 0 ? biot::pi / 2 : -biot::pi / 2;
    }
    return trigonometry::arcTangent2(arm.y0, arm.x0);
}

ArmBase armBase(int32_t u, int32_t w, int32_t stage) {
    ArmBase result;
    if (u == 0 && w == 0) {
        return result;
    }
    // Records from outside are limited before they get here; this keeps the table look-up
    // inside the table whatever the caller passes.
    if (stage < 1) {
        stage = 1;
    } else if (stage > smallestStage) {
        stage = smallestStage;
    }
    const double d = biot::stageScale[stage];
    const double y0 = u / d;
    const double x0 = w / d;
    result.none = false;
    result.len = std::sqrt(x0 * x0 + y0 * y0);
    result.x0 = x0;
    result.y0 = y0;
    if (y0 == 0) {
        const trigonometry::SineCosine base = trigonometry::sineCosine(baseAngle(result));
        result.cosBase = base.cosine;
        result.sinBase = base.sine;
    } else {
        result.cosBase = x0 / result.len;
        result.sinBase = y0 / result.len;
    }
    return result;
}

Biot::ArmVector turnedArm(const ArmBase& arm, int32_t angle) {
    Biot::ArmVector result;
    if (arm.none) {
        return result;
    }
    result.len = arm.len;
    const double theta = angle * biot::pi / 180 + baseAngle(arm);
    const trigonometry::SineCosine turned = trigonometry::sineCosine(theta);
    result.vx = static_cast<float>(result.len * turned.cosine);
    result.vy = static_cast<float>(result.len * turned.sine);
    return result;
}

// Cosines and sines of every whole-degree arm angle a body can have (heading 0..359, plus the
// turn -359..359, plus the arm's own angle 0..315), of the same angle * pi / 180 that turnedArm
// adds the base to.
struct DegreeTable {
    static constexpr int32_t first = -720;
    static constexpr int32_t count = 2160;
    double cosines[count];
    double sines[count];
    DegreeTable() {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t angle = first + k;
            const trigonometry::SineCosine turn = trigonometry::sineCosine(angle * biot::pi / 180);
            cosines[k] = turn.cosine;
            sines[k] = turn.sine;
        }
    }
};

// Made before the program starts, so that a look-up need not check it is made.
const DegreeTable degreeTableMade;

const DegreeTable& degreeTable() {
    return degreeTableMade;
}

// The end point offset of the arm turned by an angle of cosine c and sine s (from the table of
// whole degrees), as turnedArm's vx and vy truncated toward zero, which is all the body keeps of
// them; false when it cannot be sure, and the caller then takes turnedArm's. A turn costs the
// addition formula, len (cos a cos b - sin a sin b) and len (sin a cos b + cos a sin b), where
// turnedArm takes an arc tangent and a sine and cosine in double-double. The two differ by the
// rounding of a few operations on values below 1 and of the angle's sum (below 22 radians): some
// 4e-15 len at most. What the body keeps, the float of v truncated, never falls as v grows, so
// when v less and v plus a margin far above that difference (1e-13 len) give the same, so does
// turnedArm's v between them. Only a v within that margin of where the float conversion or the
// truncation steps (the half-way points just below whole numbers) is left to turnedArm.
//
// Where SSE2 is, buildShape works it out with both coordinates in one vector: the angle's
// (cosine, sine) and (-sine, cosine), so that lane 0 is len (c cos b + -s sin b) and lane 1
// len (s cos b + c sin b), each operation rounded as the scalar ones are (a subtraction is the
// addition of the negated value, exactly), and the conversions to float and to integer are the
// same instructions two at a time.
constexpr double relativeMargin = 1e-13;
constexpr double longestArm = 1000; // beyond this the bound above is not worked out

#if !defined(__SSE2__)
[[gnu::always_inline]] inline bool armEnd(const Biot::ArmTurn& arm, double c, double s, int32_t& x,
                                          int32_t& y) {
    const double vx = arm.len * (c * arm.cosBase - s * arm.sinBase);
    const double vy = arm.len * (s * arm.cosBase + c * arm.sinBase);
    const double margin = arm.len * relativeMargin;
    x = static_cast<int32_t>(static_cast<float>(vx - margin));
    y = static_cast<int32_t>(static_cast<float>(vy - margin));
    return x == static_cast<int32_t>(static_cast<float>(vx + margin)) &&
           y == static_cast<int32_t>(static_cast<float>(vy + margin));
}
#endif

// The beats a motor pattern pushes in: its bits set, counted in the byte itself (a build for a
// processor without a population count instruction would call the library for each).
constexpr int32_t beatsIn(uint8_t pattern) {
    uint32_t v = pattern;
    v = v - ((v >> 1) & 0x55u);
    v = (v & 0x33u) + ((v >> 2) & 0x33u);
    return int32_t((v + (v >> 4)) & 0x0Fu);
}
static_assert(beatsIn(0) == 0 && beatsIn(0xFF) == 8 && beatsIn(0xA5) == 4 && beatsIn(0x80) == 1);

} // namespace

Biot::ArmVector Biot::armVector(int32_t u, int32_t w, int32_t angle, int32_t stage) {
    return turnedArm(armBase(u, w, stage), angle);
}

void Biot::addMotor(int32_t h, int32_t arm, int32_t arms, int32_t motorDelay, int32_t fullLength) {
    Motor& m = motors[motorCount];
    motorCount += 1;
    m.pattern = ownGenome.body.motorPattern[arm];
    m.segment = static_cast<uint8_t>(h);
    m.delay = static_cast<uint8_t>(motorDelay + 1);
    const int32_t sx = segStart[h].x;
    const int32_t sy = segStart[h].y;
    const int32_t ex = segEnd[h].x;
    const int32_t ey = segEnd[h].y;
    if (sx == 0 && sy == 0) {
        // A segment at the origin pushes straight back along itself.
        m.pushX = sx - ex;
        m.pushY = sy - ey;
        m.spinPush = 0;
    } else {
        // Further out it pushes along the radius by what is left of its length after the part
        // across the radius, which turns the body instead.
        const double r = std::sqrt(static_cast<double>(sx * sx + sy * sy));
        const double s = (ey * sx - ex * sy) / r;
        const double t = std::trunc(s);
        const double L = fullLength;
        double q = 0;
        if (std::fabs(std::fabs(L) - std::fabs(t)) >= 0.0001) {
            q = std::sqrt(L * L - t * t);
        }
        m.pushX = sx * q / r;
        m.pushY = sy * q / r;
        m.spinPush = s / 2;
    }
    const int32_t push = static_cast<int32_t>(std::sqrt(m.pushX * m.pushX + m.pushY * m.pushY));
    // The delay as a full 1..256 here, although the record keeps it in 8 bits.
    thrust += beatsIn(m.pattern) * push * 256 / (arms * (motorDelay + 1));
}

namespace {

// What of a segment gene the body's bookkeeping reads: its flags, extents and colours.
void geneKey(const SegmentGene& g, uint8_t* key) {
    key[0] = g.flags;
    key[1] = static_cast<uint8_t>(g.dy);
    key[2] = static_cast<uint8_t>(g.dx);
    std::memcpy(key + 3, g.colors, sizeof g.colors);
}

} // namespace

int32_t Biot::buildShape(int32_t stage) {
    const BodyGene& body = ownGenome.body;
    shapeChanged();
    for (int32_t& length : colorLength) {
        length = 0;
    }
    motorCount = 0;
    thrust = 0;
    double loss = 0;
    double gain = 0;
    int32_t total = 0;

    const int32_t n = (body.symmetry & 7) + 1;
    const bool mirrored = (body.symmetry & 1) != 0 && (body.mirror & 1) != 0;
    const int32_t asexual = world->asexual;
    int32_t positions = world->genePositions;
    if (positions > Genome::positions) {
        positions = Genome::positions;
    }
    positions = std::max(positions, 0);
    int32_t attach = -1;
    const int32_t slots = biot::arms * positions;
    // The rates of light and the colour weights, read once for the whole body.
    int32_t rates[5];
    int32_t weights[5];
    for (int32_t c = 0; c < 5; ++c) {
        rates[c] = world->light[c];
        weights[c] = world->colorWeight[c];
    }

    // The bookkeeping of the last build holds when the build would work it out of the same
    // values and its tables still hold what it wrote there.
    ShapeBook& book = book_;
    uint8_t genes[Genome::positions][8];
    for (int32_t p = 0; p < positions; ++p) {
        geneKey(ownGenome.segments[p], genes[p]);
    }
    const size_t slotBytes = size_t(slots) * sizeof(int16_t);
    const bool booked = book.kept && book.stage == stage && book.arms == n &&
                        book.mirrored == mirrored && book.positions == positions &&
                        book.asexual == asexual &&
                        std::memcmp(book.rates, rates, sizeof rates) == 0 &&
                        std::memcmp(book.weights, weights, sizeof weights) == 0 &&
                        std::memcmp(book.genes, genes, size_t(positions) * sizeof genes[0]) == 0 &&
                        std::memcmp(book.states, colorState, size_t(slots)) == 0 &&
                        std::memcmp(book.fullLengths, segFullLength, slotBytes) == 0 &&
                        std::memcmp(book.colours, segColor, slotBytes) == 0;

    // Slots of positions not grown, and arms past the symmetry, are empty; most of a body's
    // slots are, so they are all emptied at once and only the grown arms filled in below.
    if (!booked) {
        std::memset(segFullLength, 0, sizeof(segFullLength[0]) * size_t(slots));
        std::memset(segColor, 0, sizeof(segColor[0]) * size_t(slots));
    }
    std::memset(static_cast<void*>(segStart), 0, sizeof(segStart[0]) * size_t(slots));
    std::memset(static_cast<void*>(segEnd), 0, sizeof(segEnd[0]) * size_t(slots));
    const int32_t heading = body.heading + static_cast<int32_t>(rotation);

    // What every position's arm a shares: its angle and, when the table holds it, that angle's
    // cosine and sine.
    int32_t armAngle[biot::arms];
    double armCos[biot::arms], armSin[biot::arms];
    bool tabled[biot::arms];
#if defined(__SSE2__)
    __m128d armTurn[biot::arms], armCross[biot::arms];
#endif
    const DegreeTable& table = degreeTable();
    for (int32_t a = 0; a < n; ++a) {
        armAngle[a] = heading + (mirrored ? biot::mirrorAngle[a] : (a * 360) / n);
        const int32_t k = armAngle[a] - DegreeTable::first;
        tabled[a] = k >= 0 && k < DegreeTable::count;
        armCos[a] = tabled[a] ? table.cosines[k] : 0;
        armSin[a] = tabled[a] ? table.sines[k] : 0;
#if defined(__SSE2__)
        armTurn[a] = _mm_set_pd(armSin[a], armCos[a]);
        armCross[a] = _mm_set_pd(armCos[a], -armSin[a]);
#endif
    }
    static constexpr BodyPoint origin[biot::arms] = {};

    for (int32_t p = 0; p < positions; ++p) {
        const SegmentGene& g = ownGenome.segments[p];
        if ((g.flags & 1) == 0) {
            continue;
        }
        // The arm bases of this position, by the extents they were worked out for, kept from
        // the last build at this stage. In the evenly turned layout every arm has the gene's
        // own extents; mirrored arms differ from them only in sign.
        KnownBases& known = knownBases_[p];
        if (known.stage != stage) {
            known.stage = stage;
            known.count = 0;
        }
        int32_t baseOf[biot::arms];
        for (int32_t a = 0; a < (mirrored ? n : 1); ++a) {
            const int32_t u = mirrored ? g.dy * biot::mirrorFactorY[a] : g.dy;
            const int32_t w = mirrored ? g.dx * biot::mirrorFactorX[a] : g.dx;
            int32_t k = 0;
            while (k < known.count && !(known.u[k] == u && known.w[k] == w)) {
                ++k;
            }
            if (k == 4) {
                // Entries of extents this gene no longer has (its genome was replaced): the
                // signs make at most four, so a fresh start holds all of this position's.
                known.count = 0;
                a = -1;
                continue;
            }
            if (k == known.count) {
                known.count += 1;
                known.u[k] = static_cast<int16_t>(u);
                known.w[k] = static_cast<int16_t>(w);
                const ArmBase base = armBase(u, w, stage);
                known.arm[k] = {base.len, base.cosBase, base.sinBase};
                known.fullLength[k] = static_cast<int16_t>(static_cast<int32_t>(base.len + 0.5));
            }
            baseOf[a] = k;
        }
        if (!mirrored) {
            std::fill(baseOf + 1, baseOf + n, baseOf[0]);
        }

        // The geometry first: each slot continues its arm from the last grown position, or
        // starts at the origin.
        const BodyPoint* from = attach < 0 ? origin : segEnd + 8 * attach;
        BodyPoint* starts = segStart + 8 * p;
        BodyPoint* ends = segEnd + 8 * p;
#if defined(__SSE2__)
        // The vectors of each base this position's arms turn, worked out once.
        __m128d lenOf[4], cosOf[4], sinOf[4], marginOf[4];
        for (int32_t k = 0; k < known.count; ++k) {
            const ArmTurn& arm = known.arm[k];
            lenOf[k] = _mm_set1_pd(arm.len);
            cosOf[k] = _mm_set1_pd(arm.cosBase);
            sinOf[k] = _mm_set1_pd(arm.sinBase);
            marginOf[k] = _mm_set1_pd(arm.len * relativeMargin);
        }
#endif
        for (int32_t a = 0; a < n; ++a) {
            const int32_t k = baseOf[a];
            const ArmTurn& arm = known.arm[k];
            const BodyPoint start = from[a];
            starts[a] = start;
            int32_t endX = 0;
            int32_t endY = 0;
            bool quick = tabled[a] && arm.len < longestArm;
            if (quick) {
#if defined(__SSE2__)
                const __m128d v =
                    _mm_mul_pd(lenOf[k], _mm_add_pd(_mm_mul_pd(armTurn[a], cosOf[k]),
                                                    _mm_mul_pd(armCross[a], sinOf[k])));
                const __m128i low = _mm_cvttps_epi32(_mm_cvtpd_ps(_mm_sub_pd(v, marginOf[k])));
                const __m128i high = _mm_cvttps_epi32(_mm_cvtpd_ps(_mm_add_pd(v, marginOf[k])));
                if ((_mm_movemask_epi8(_mm_cmpeq_epi32(low, high)) & 0xFF) == 0xFF) {
                    // The end as the start plus the offset, both coordinates in 16 bits at
                    // once (the offset below the longest arm, so its narrowing keeps it).
                    int32_t point = 0;
                    std::memcpy(&point, &start, sizeof point);
                    point = _mm_cvtsi128_si32(
                        _mm_add_epi16(_mm_cvtsi32_si128(point), _mm_packs_epi32(low, low)));
                    std::memcpy(static_cast<void*>(&ends[a]), &point, sizeof point);
                    continue;
                }
                quick = false;
#else
                quick = armEnd(arm, armCos[a], armSin[a], endX, endY);
#endif
            }
            if (arm.len != 0 && !quick) {
                const ArmVector exact =
                    turnedArm(armBase(known.u[k], known.w[k], stage), armAngle[a]);
                endX = static_cast<int32_t>(exact.vx);
                endY = static_cast<int32_t>(exact.vy);
            }
            ends[a] = {static_cast<int16_t>(start.x + endX), static_cast<int16_t>(start.y + endY)};
        }

        // Then what each slot adds to the body, in slot order; a kept book has all of it but
        // the motors, whose pushes follow the geometry.
        const int32_t motorDelay = g.motorDelay;
        if (booked) {
            for (int32_t a = 0; a < n; ++a) {
                const int32_t h = 8 * p + a;
                if (segColor[h] == colourNumber(ColourNumber::cyan)) {
                    addMotor(h, a, n, motorDelay, segFullLength[h]);
                }
            }
            attach = p;
            continue;
        }
        for (int32_t a = 0; a < n; ++a) {
            const int32_t h = 8 * p + a;
            const int32_t k = baseOf[a];
            const int32_t fullLength = known.fullLength[k];
            segFullLength[h] = static_cast<int16_t>(fullLength);
            total += fullLength;

            const int32_t colour = shownColour(g, colorState[h], asexual);
            segColor[h] = static_cast<int16_t>(colour);
            const int32_t rate = rates[colour];
            if (rate < 0) {
                loss += rate * known.arm[k].len;
            } else {
                gain += rate * known.arm[k].len;
            }
            colorLength[colour] += fullLength;

            if (colour == colourNumber(ColourNumber::cyan)) {
                addMotor(h, a, n, motorDelay, fullLength);
            }
        }
        attach = p;
    }

    // The extents of every end point: the origin is among them, and so is every slot not grown.
    int32_t lowX = 0, highX = 0, lowY = 0, highY = 0;
    int32_t h = 0;
#if defined(__SSE2__)
    // Four points a vector, x and y in alternate lanes, which keep their own extremes.
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (; h + 4 <= slots; h += 4) {
        const __m128i points = _mm_loadu_si128(reinterpret_cast<const __m128i*>(segEnd + h));
        low = _mm_min_epi16(low, points);
        high = _mm_max_epi16(high, points);
    }
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 3, 0, 1)));
    lowX = int16_t(_mm_extract_epi16(low, 0));
    lowY = int16_t(_mm_extract_epi16(low, 1));
    highX = int16_t(_mm_extract_epi16(high, 0));
    highY = int16_t(_mm_extract_epi16(high, 1));
#endif
    for (; h < slots; ++h) {
        lowX = std::min<int32_t>(lowX, segEnd[h].x);
        highX = std::max<int32_t>(highX, segEnd[h].x);
        lowY = std::min<int32_t>(lowY, segEnd[h].y);
        highY = std::max<int32_t>(highY, segEnd[h].y);
    }
    minX = lowX;
    maxX = highX;
    minY = lowY;
    maxY = highY;
    if (booked) {
        std::memcpy(colorLength, book.colorLength, sizeof colorLength);
        lightLoss = book.lightLoss;
        lightGain = book.lightGain;
        mass = book.mass;
        return book.total;
    }
    lightLoss = static_cast<int32_t>(loss);
    lightGain = static_cast<int32_t>(gain);
    int32_t weight = 0;
    for (int32_t c = 0; c < 5; ++c) {
        weight += weights[c] * colorLength[c];
    }
    mass = static_cast<float>(weight);

    book.kept = true;
    book.stage = stage;
    book.arms = static_cast<int8_t>(n);
    book.mirrored = mirrored;
    book.positions = static_cast<int8_t>(positions);
    book.asexual = asexual;
    std::memcpy(book.rates, rates, sizeof rates);
    std::memcpy(book.weights, weights, sizeof weights);
    std::memcpy(book.genes, genes, size_t(positions) * sizeof genes[0]);
    std::memcpy(book.states, colorState, size_t(slots));
    std::memcpy(book.fullLengths, segFullLength, slotBytes);
    std::memcpy(book.colours, segColor, slotBytes);
    book.total = total;
    std::memcpy(book.colorLength, colorLength, sizeof colorLength);
    book.lightLoss = lightLoss;
    book.lightGain = lightGain;
    book.mass = mass;
    return total;
}

int32_t Biot::placeRandomly() {
    Habitat& home = *world;
    int32_t failed = 0;
    for (;;) {
        // A world smaller than the body has no room to choose from: the draw is still made, so
        // the sequence of draws does not depend on the world's size, and the body goes to the
        // world's origin.
        const int32_t W = home.right - home.left - maxX + minX;
        const uint32_t drawX = next();
        originX = (W >= 1 ? static_cast<int32_t>(drawX % static_cast<uint32_t>(W)) : 0) - minX;
        const int32_t H = home.bottom - home.top - maxY + minY;
        const uint32_t drawY = next();
        originY = (H >= 1 ? static_cast<int32_t>(drawY % static_cast<uint32_t>(H)) : 0) - minY;
        fitBox();
        int32_t cursor = 0;
        if (home.nextOverlapping(this, &cursor) == nullptr) {
            break;
        }
        failed += 1;
        if (failed >= placementTries) {
            break; // stays overlapping where the last try put it
        }
    }
    if (failed > crowdedTries) {
        home.crowdingThisFrame += crowdingPerFailure;
    }
    posX = static_cast<float>(originX);
    posY = static_cast<float>(originY);
    renderImage(-1);
    renderMask();
    drawnLeft = left;
    drawnTop = top;
    return failed;
}

int32_t Biot::placeNear(const Biot& parent) {
    Habitat& home = *world;
    uint32_t k = next() & 7u;
    Point offset;
    bool placed = false;
    for (int32_t tries = 0; tries < 8 && !placed; ++tries) {
        k = (k + 1) & 7u;
        offset = biot::neighbourOffsets[k];
        originX = parent.originX + (parent.right - parent.left + 1) * offset.x;
        originY = parent.originY + (parent.bottom - parent.top + 1) * offset.y;
        fitBox();
        if (left >= home.left && right <= home.right && top >= home.top && bottom <= home.bottom) {
            int32_t cursor = 0;
            placed = home.nextOverlapping(this, &cursor) == nullptr;
        }
    }
    if (!placed) {
        home.crowdingThisFrame += crowdingPerFailure;
        return 0;
    }
    if ((parent.ownGenome.body.scatter & 1) != 0) {
        // Away from the parent at its speed; straight above or below gets no speed across.
        velX = std::fabs(parent.velX) * static_cast<float>(offset.x);
        velY = std::fabs(parent.velY) * static_cast<float>(offset.y);
    } else {
        velX = parent.velX;
        velY = parent.velY;
    }
    velX = limited(velX, biot::velocityLimit);
    velY = limited(velY, biot::velocityLimit);
    return 1;
}

void Biot::setColorState(int32_t h, int32_t state) {
    assert(h >= 0 && h < biot::segmentSlots && "segment slot out of range");
    assert(state >= 0 && state <= 4 && "colour state out of range");
    const int32_t p = h / 8;
    const SegmentGene& gene = ownGenome.segments[p];
    const int32_t colour = shownColour(gene, state, world->asexual);
    if (colour != segColor[h] && segLength[h] > 0) {
        if (flash == -1) {
            flash = -2;
        }
        const int32_t length = segLength[h];
        const int32_t old = segColor[h];
        int32_t rate = world->light[old];
        if (rate < 0) {
            lightLoss -= length * rate;
        } else {
            lightGain -= length * rate;
        }
        colorLength[old] -= length;
        segColor[h] = static_cast<int16_t>(colour);
        rate = world->light[colour];
        if (rate < 0) {
            lightLoss += length * rate;
        } else {
            lightGain += length * rate;
        }
        colorLength[colour] += length;

        if (colour == colourNumber(ColourNumber::cyan)) {
            // Reuse the record of a segment that is no motor any more; the push values wait
            // for the next rebuild of the shape.
            int32_t record = 0;
            while (record < motorCount &&
                   segColor[motors[record].segment] == colourNumber(ColourNumber::cyan)) {
                ++record;
            }
            // Records pointing at the same segment can pile up over many colour changes; the
            // table never grows past one record per slot.
            if (record < biot::segmentSlots) {
                if (record == motorCount) {
                    motorCount += 1;
                }
                motors[record].delay = static_cast<uint8_t>(gene.motorDelay + 1);
                motors[record].segment = static_cast<uint8_t>(h);
            }
        }
    }
    colorState[h] = static_cast<uint8_t>(state);
}

void Biot::fitBox() {
    left = originX + minX;
    right = originX + maxX;
    top = originY + minY;
    bottom = originY + maxY;
}

void Biot::moveBy(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    originX += dx;
    top += dy;
    bottom += dy;
    originY += dy;
}

} // namespace quorvane
