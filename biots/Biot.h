#pragma once
// One creature: up to eight arms of up to ten straight segments, built from its genome. The
// body, its placement and its colour states are in Biot.cpp; the step in BiotStep.cpp; contacts
// in BiotContacts.cpp; collision response in BiotCollision.cpp; births in BiotReproduction.cpp;
// the 534-byte record in BiotRecord.cpp; drawing in BiotDisplay.cpp. A biot knows its world
// as its Habitat (biots/Habitat.h).
//
// Slots: a body has 80 segment slots h = 8 * p + a, p the segment position (the SegmentGene
// that shapes it), a the arm. Each slot continues from the end of the same arm's slot at the
// last grown position before it, so every arm is an unbroken chain.

#include "base/Geometry.h"
#include "base/RandomSource.h"
#include "biots/Genome.h"

#include <cstdint>

namespace quorvane {

namespace platform::gdi {
class Bitmap;
}

class ByteBuffer;
class Habitat;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// A point of a body, relative to its origin: 16 bits hold it, so a segment's two ends take eight
// bytes. Ten positions of arms at most 259 long (a gene's extents a whole byte, at the stage of
// the largest bodies) keep a body within +-2600; the genes made here keep it within a few hundred.
struct BodyPoint {
    int16_t x = 0;
    int16_t y = 0;
};

struct Contact {
    uint32_t otherId = 0xFFFFFFFF; // 0xFFFFFFFF marks a free record
    int16_t touches = 0;
    int16_t lastTouch = 0; // low 16 bits of the owner's age when last refreshed
};

struct Motor {
    uint8_t delay = 0;   // steps between pushes
    uint8_t segment = 0; // the slot h of the motor segment
    uint8_t pattern = 0; // beats in which it may push
    double pushX = 0;
    double pushY = 0;
    double spinPush = 0;
};

// The step-local displacement and turn of one step; the collision phases recompute them.
struct StepMotion {
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t dTurn = 0;
};

// Tuning constants of the body and its motion.
namespace biot {
constexpr int32_t segmentSlots = 80;
constexpr int32_t arms = 8;
constexpr int32_t contactRecords = 5;
constexpr float velocityLimit = 3.0f; // units per step, each axis
constexpr float spinLimit = 12.0f;    // degrees per step
constexpr double contactNudge = 0.05; // units per step added to push stuck biots apart
constexpr double pi = 3.1415926536;
constexpr double degree = pi / 180.0;
// Divisor of the gene extents at stages 1..20 (index 0 unused).
extern const double stageScale[21];
extern const int32_t mirrorAngle[8];
extern const int32_t mirrorFactorX[8];
extern const int32_t mirrorFactorY[8];
extern const Point neighbourOffsets[8];
} // namespace biot

class Biot : public Rect, public RandomSource {
public:
    explicit Biot(Habitat* world);
    ~Biot();
    Biot(const Biot&) = delete;
    Biot& operator=(const Biot&) = delete;

    // Body (Biot.cpp).
    void releaseImages();
    int32_t createRandom();
    void build(int32_t full);
    int32_t buildShape(int32_t stage);
    struct ArmVector {
        float vx = 0;
        float vy = 0;
        double len = 0;
    };
    [[nodiscard]] static ArmVector armVector(int32_t u, int32_t w, int32_t angle, int32_t stage);
    // What an arm of extents (u, w) is at one stage before the body turns it.
    struct ArmBase {
        bool none = true; // both extents 0
        double len = 0;
        double x0 = 0;
        double y0 = 0;
        // Cosine and sine of the base angle, to within a few units in the last place: x0 / len
        // and y0 / len, or of the base itself where it is taken as +-90 degrees.
        double cosBase = 0;
        double sinBase = 0;
    };
    // What a turn of it needs: the length (0 for none) and the base angle's cosine and sine.
    struct ArmTurn {
        double len = 0;
        double cosBase = 0;
        double sinBase = 0;
    };
    int32_t placeRandomly();
    int32_t placeNear(const Biot& parent);
    void setColorState(int32_t h, int32_t state);
    void fitBox();
    // Moves the body (box and origin) by (dx, dy); the precise position is not touched.
    void moveBy(int32_t dx, int32_t dy);

    // Step (BiotStep.cpp).
    int32_t step();
    void turnBack(int32_t sideIndex);

    // Contacts (BiotContacts.cpp).
    struct Exchange {
        int32_t energy = 0;
        int32_t length = 0;
    };
    int32_t touch(Biot& other, int32_t dx, int32_t dy, int32_t& px, int32_t& py);
    // The rectangles of a body's segments below segShown that can touch, relative to its origin
    // (inclusive bounds): every slot grown or with a positive length when they were measured,
    // which are all that can have a positive length until the shape changes, in slot order.
    // They only change with the shape or with segShown, so the body keeps them and measures
    // again only then (BiotContacts.cpp). They are 16 bits, as the points are, one array per
    // side, so that eight are tested at once; past count, up to a whole eight, they are empty
    // (left above right) and meet nothing.
    struct SegmentBoxes {
        static constexpr int32_t capacity = biot::segmentSlots;
        alignas(16) int16_t left[capacity];
        alignas(16) int16_t right[capacity];
        alignas(16) int16_t top[capacity];
        alignas(16) int16_t bottom[capacity];
        uint8_t slot[capacity]; // the slot h of each box
        int32_t count = 0;
        int32_t shown = 0;
    };
    void measureSegments(SegmentBoxes& boxes) const;
    // This body's boxes, measured again when the shape or segShown changed since the last time.
    [[nodiscard]] const SegmentBoxes& segmentBoxes() {
        const int32_t shown = segShown < 0                    ? 0
                              : segShown > biot::segmentSlots ? biot::segmentSlots
                                                              : segShown;
        if (boxesStale_ || boxes_.shown != shown) {
            measureSegments(boxes_);
            boxesStale_ = false;
        }
        return boxes_;
    }
    // Whoever moves segment end points without buildShape says so here.
    void shapeChanged() {
        boxesStale_ = true;
        shapeCount_ += 1;
    }
    // touch, with both bodies' boxes already measured.
    int32_t touch(Biot& other, int32_t dx, int32_t dy, int32_t& px, int32_t& py,
                  const SegmentBoxes& own, const SegmentBoxes& theirs);
    [[nodiscard]] static Exchange exchange(const Biot& x, int32_t s, const Biot& y, int32_t t);
    int32_t damage(int32_t s, int32_t amount);
    void spreadColorState(int32_t h, int32_t state);

    // Collision response (BiotCollision.cpp).
    void wallPhase(StepMotion& motion);
    void contactPhase(StepMotion& motion);
    void hitWall(int32_t px, int32_t py);
    void bounceAtEdges(double& vx, double& vy) const;

    // Reproduction (BiotReproduction.cpp).
    void birthCheck();
    void inheritFrom(const Biot& parent);

    // Record (BiotRecord.cpp).
    static constexpr int32_t recordSize = 534;
    void encode(ByteBuffer& buffer) const;
    int32_t decode(ByteBuffer& buffer);
    // The first half of decode: reads the record's fields and makes them safe, without building
    // the body or touching the World (a population dump shows what a load keeps).
    void decodeFields(ByteBuffer& buffer);
    // Whether a whole record (534 bytes) is one that a living biot could have written: null when
    // it is, otherwise the name of the first field that decoding would have to make safe (a
    // damaged or foreign record). Reads from the start of the buffer and leaves readPos as it was.
    [[nodiscard]] static const char* recordDamage(ByteBuffer& record);

    // Display (BiotDisplay.cpp).
    void renderImage(int32_t flash);
    void renderMask();
    void show();
    void move();
    void erase();

    // Fields: life, contacts and motion; then the scalars from originX to mask, which every step
    // reads, right after world, so that a step touches the first few lines of the object and
    // not six lines spread over all of it; then the genomes and the segment tables. The box is
    // the Rect base.
    int32_t flash = -2;
    uint32_t age = 0;
    int32_t dying = 0;
    int32_t energy = 0;
    int32_t capacity = 0;
    Contact contacts[biot::contactRecords];
    uint32_t parentId = 0;
    uint32_t id = 0;
    float posX = 0, posY = 0;
    float spin = 0;
    float rotation = 0;
    float mass = 0;
    float velX = 0, velY = 0;
    Habitat* world = nullptr;
    int32_t originX = 0, originY = 0;
    int32_t lastPush = 0;
    int32_t motorCursor = 0;
    int32_t motorCount = 0;
    uint8_t beat = 1;
    int32_t thrust = 0;
    int32_t regrowPending = 0;
    int32_t mated = 0;
    int32_t minY = 0, maxY = 0, minX = 0, maxX = 0;
    int32_t stage = 1;
    int32_t drawnPen = 11;
    int32_t drawnLeft = 0, drawnTop = 0;
    int32_t segTarget = 1;
    int32_t segShown = 8;
    int32_t lightLoss = 0;
    int32_t lightGain = 0;
    int32_t bodyLength = 0;
    int32_t colorLength[5] = {};
    int32_t fullCapacity = 0;
    int32_t growEnergy = 0;
    platform::gdi::Bitmap* image = nullptr;
    platform::gdi::Bitmap* mask = nullptr;
    Genome ownGenome;
    Genome mateGenome;
    BodyPoint segStart[biot::segmentSlots];
    BodyPoint segEnd[biot::segmentSlots];
    int16_t segColor[biot::segmentSlots] = {};
    int16_t segLength[biot::segmentSlots] = {};
    int16_t segFullLength[biot::segmentSlots] = {};
    uint8_t colorState[biot::segmentSlots] = {};
    Motor motors[biot::segmentSlots];

private:
    // The slots the last renderImage drew, one bit each: when renderMask draws the same ones,
    // it takes the image's pixels instead of drawing the lines again (BiotDisplay.cpp).
    uint64_t imageSlots_[2] = {};
    // The shape the image was last rendered from, by the count of shape changes: while it holds,
    // an image drawn again in one pen from the same slots is its pixels in that pen.
    uint32_t shapeCount_ = 0;
    uint32_t imageShape_ = 0;
    // segmentBoxes' cache: stale until measured, and again after every buildShape.
    bool boxesStale_ = true;
    SegmentBoxes boxes_;
    // The arm bases buildShape worked out for each position, by the extents and the stage they
    // belong to: a turn rebuilds the shape from the same ones (biots/Biot.cpp). Only what a
    // turn needs is kept, and extents in 16 bits (a gene's are a byte), so that a rebuild reads
    // two lines a position rather than four.
    struct KnownBases {
        int32_t stage = 0; // count is 0 until the first build
        int32_t count = 0;
        int16_t u[4] = {}, w[4] = {};
        int16_t fullLength[4] = {}; // len + 0.5 truncated, the segment's full length
        ArmTurn arm[4];
    };
    KnownBases knownBases_[Genome::positions];
    // What the last buildShape worked out of the body apart from its geometry (lengths, colours,
    // the light and colour sums, the mass), with everything it worked that out of: a turn
    // rebuilds only the geometry and the motors when all of it is still the same, the outputs
    // in the segment tables included (biots/Biot.cpp).
    struct ShapeBook {
        bool kept = false;
        int8_t arms = 0;
        bool mirrored = false;
        int8_t positions = 0;
        int32_t stage = 0;
        int32_t asexual = 0;
        int32_t rates[5] = {};
        int32_t weights[5] = {};
        uint8_t genes[Genome::positions][8] = {}; // flags, dy, dx and the five colours
        uint8_t states[biot::segmentSlots] = {};
        int16_t fullLengths[biot::segmentSlots] = {};
        int16_t colours[biot::segmentSlots] = {};
        int32_t total = 0;
        int32_t colorLength[5] = {};
        int32_t lightLoss = 0, lightGain = 0;
        float mass = 0;
    };
    ShapeBook book_;

    // Recomputes dx, dy (and dTurn when asked) from the position, rotation and velocity.
    void computeMotion(StepMotion& motion, bool withTurn) const;
    void recomputeMove(StepMotion& motion, bool withTurn);
    void bounce(Biot& other, int32_t px, int32_t py, const StepMotion& motion);
    // Fills the next motor record for the cyan segment h of arm (of arms), with its gene's
    // motor delay and its full length, and adds its push to the thrust estimate.
    void addMotor(int32_t h, int32_t arm, int32_t arms, int32_t motorDelay, int32_t fullLength);
};

} // namespace quorvane
