// One frame of a biot's life: move, collide, drift, push, draw, feed, die, breed, grow, age and
// regrow, always in this order. The order and every truncation matter: a seed replays a world
// only while each biot moves by exactly the same whole units and draws the same values.
//
// The body moves by the change of the integer parts of its precise position, not by the
// velocity itself, so sub-unit velocities accumulate in posX/posY until they cross a unit.

#include "biots/Biot.h"
#include "biots/Energy.h"
#include "biots/Habitat.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace quorvane {

namespace {

float limited(double value, float limit) {
    return static_cast<float>(
        std::clamp(value, -static_cast<double>(limit), static_cast<double>(limit)));
}

// The phases of a step after the move, the walls and the contacts, in the order step runs them.

// The precise position and the rotation take the velocities; friction then slows all three.
void drift(Biot& b) {
    b.posX += b.velX;
    b.posY += b.velY;
    b.rotation += b.spin;
    if (b.rotation >= 360.0f) {
        b.rotation -= 360.0f;
    } else if (b.rotation <= -360.0f) {
        b.rotation += 360.0f;
    }

    const float f = b.world->friction;
    b.velX -= b.velX * f;
    b.velY -= b.velY * f;
    b.spin -= b.spin * f;
}

// The rhythm: one motor record at most per step, each no sooner than delay + 1 steps after the
// cursor last moved; when every record has had its turn the beat moves on.
void pushOnTheBeat(Biot& b) {
    if (b.motorCursor >= 0 && b.motorCursor < b.motorCount) {
        const Motor& m = b.motors[b.motorCursor];
        if ((m.pattern & b.beat) != 0) {
            if (b.age - static_cast<uint32_t>(b.lastPush) > m.delay) {
                if (b.segLength[m.segment] == b.segFullLength[m.segment]) {
                    b.velX = limited(b.velX + m.pushX, biot::velocityLimit);
                    b.velY = limited(b.velY + m.pushY, biot::velocityLimit);
                    b.spin = limited(b.spin + m.spinPush, biot::spinLimit);
                }
                b.motorCursor += 1;
                b.lastPush = static_cast<int32_t>(b.age);
            }
        } else {
            b.motorCursor += 1;
            b.lastPush = static_cast<int32_t>(b.age);
        }
    } else {
        b.motorCursor = 0;
        b.beat = static_cast<uint8_t>(b.beat * 2);
        if (b.beat == 0) {
            b.beat = 1;
        }
    }
}

// Keeping the image up to date: a turn rebuilds the shape, growth shows one more ring, a dying
// biot shrinks. False when a dying biot has shrunk to nothing and is gone.
bool keepImage(Biot& b, const StepMotion& motion) {
    const bool still = motion.dTurn == 0 && motion.dx == 0 && motion.dy == 0 &&
                       b.segShown >= b.segTarget && b.flash == -1 && b.drawnPen == -1 &&
                       b.dying == 0;
    if (still) {
        return true;
    }
    if (motion.dTurn != 0) {
        // The turn has passed a multiple of 4 degrees: the geometry is rebuilt from the full
        // lengths, while the current lengths and the body length stay as they are.
        b.erase();
        b.releaseImages();
        (void)b.buildShape(b.stage);
        b.fitBox();
    }
    if (b.segShown < b.segTarget && (b.age & 7) == 7) {
        // One ring of positions; never past the tables, whatever count a record brought.
        b.segShown = std::min(b.segShown + biot::arms, biot::segmentSlots);
        b.renderImage(b.flash);
        b.move();
        b.renderMask();
        b.flash = -1;
    } else if (b.dying != 0) {
        b.segShown -= 2;
        b.segTarget -= 2;
        if (b.segShown > 0) {
            b.renderImage(b.flash);
            b.move();
            b.renderMask();
            b.flash = -1;
        } else {
            b.world->playSound("slurp", 0);
            if (motion.dTurn == 0) {
                b.erase();
            }
            return false;
        }
    } else if (motion.dTurn != 0) {
        b.renderImage(b.flash);
        b.renderMask();
        b.show();
        b.flash = -1;
    } else if (b.flash != b.drawnPen) {
        // A contact flash stays for one more step: flash keeps its pen until it matches.
        b.renderImage(b.flash);
        b.move();
        b.renderMask();
    } else {
        b.flash = -1;
        b.move();
    }
    b.drawnLeft = b.left;
    b.drawnTop = b.top;
    return true;
}

// The light gained against the body kept; a crowded world reverses the sign of the balance.
// False when the biot starved or lost its whole body, and is gone.
bool balanceEnergy(Biot& b) {
    if (b.world->crowding > 0) {
        b.energy = addEnergy(b.energy, static_cast<int64_t>(b.bodyLength) - b.lightGain);
    } else {
        b.energy = addEnergy(b.energy, static_cast<int64_t>(b.lightGain) - b.bodyLength);
    }

    if (b.energy <= 0 || b.bodyLength <= 0) {
        b.world->playSound(b.lightLoss > b.energy ? "death" : "old", 0);
        b.erase();
        return false;
    }
    return true;
}

// Every 16th step: a birth when the biot can, growth to the next stage, and old age.
void breedGrowAndAge(Biot& b) {
    b.birthCheck();

    const int32_t sizeClass = b.ownGenome.body.sizeClass;
    if (sizeClass < b.stage && b.growEnergy < b.energy) {
        b.erase();
        b.releaseImages();
        b.stage -= 1;
        b.growEnergy = (2 * b.fullCapacity) / (b.stage - sizeClass + 1);
        b.bodyLength = b.buildShape(b.stage);
        // Growing heals all damage, severed segments included.
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            b.segLength[h] = b.segFullLength[h];
        }
        b.capacity = b.world->energyPerSegment * b.bodyLength;
        b.fitBox();
        b.renderImage(b.flash);
        b.move();
        b.renderMask();
        b.drawnLeft = b.left;
        b.drawnTop = b.top;
    }

    const uint32_t lifeSpan = b.world->lifeSpan;
    if (lifeSpan != 0 && b.age > lifeSpan) {
        b.dying = 1;
    }
}

// Damaged segments regrow, one unit each per pass, while the biot has a quarter of its
// capacity to spend.
void regrow(Biot& b) {
    const uint32_t regenerationTime = static_cast<uint32_t>(b.world->regenerationTime.load());
    if (b.regrowPending == 0 || (b.age & regenerationTime) != regenerationTime ||
        !(b.energy > (b.capacity >> 2))) {
        return;
    }
    b.regrowPending = 0;
    // Eight passes, one per arm position class; each damaged slot gains at most one unit.
    for (int32_t pass = 0; pass < biot::arms; ++pass) {
        if (!(b.energy > (b.capacity >> 2))) {
            break;
        }
        for (int32_t h = pass; h < b.segShown; h += biot::arms) {
            if (b.segLength[h] < b.segFullLength[h] && b.segFullLength[h] > 0) {
                b.energy -= b.world->regenerationCost;
                b.segLength[h] = static_cast<int16_t>(b.segLength[h] + 1);
                b.regrowPending = 1;
                // A severed segment regrows from minus its full length, so the arm beyond it
                // waits until it has reappeared.
                if (b.segLength[h] <= 0) {
                    break;
                }
                if (b.segLength[h] == b.segFullLength[h] || b.segLength[h] == 1) {
                    b.flash = -2;
                }
                const int32_t colour = b.segColor[h];
                const int32_t r = b.world->light[colour];
                if (r > 0) {
                    b.lightGain += r;
                } else {
                    b.lightLoss += r;
                }
                b.colorLength[colour] += 1;
                b.bodyLength += 1;
            }
        }
    }
}

} // namespace

void Biot::computeMotion(StepMotion& motion, bool withTurn) const {
    motion.dx = static_cast<int32_t>(posX + velX) - static_cast<int32_t>(posX);
    motion.dy = static_cast<int32_t>(posY + velY) - static_cast<int32_t>(posY);
    if (withTurn) {
        // Only whether the turn passes a multiple of 4 degrees matters.
        int32_t t1 = static_cast<int32_t>(rotation + spin);
        int32_t t0 = static_cast<int32_t>(rotation);
        motion.dTurn = 4 * (t1 / 4 - t0 / 4);
    }
}

void Biot::recomputeMove(StepMotion& motion, bool withTurn) {
    moveBy(-motion.dx, -motion.dy);
    computeMotion(motion, withTurn);
    moveBy(motion.dx, motion.dy);
}

int32_t Biot::step() {
    age += 1;

    StepMotion motion;
    computeMotion(motion, true);
    moveBy(motion.dx, motion.dy);

    // The usual case, the whole box inside the world's bounds, is wallPhase's first answer:
    // nothing to do.
    const Rect& area = *world;
    if (!(area.left <= left && left <= area.right && area.left <= right && right <= area.right &&
          area.top <= top && top <= area.bottom && area.top <= bottom && bottom <= area.bottom)) {
        wallPhase(motion);
    }
    contactPhase(motion);
    drift(*this);
    pushOnTheBeat(*this);
    if (!keepImage(*this, motion) || !balanceEnergy(*this)) {
        return 0;
    }
    if ((age & 15) == 15) {
        breedGrowAndAge(*this);
    }
    regrow(*this);
    return 1;
}

void Biot::turnBack(int32_t sideIndex) {
    assert(sideIndex >= 0 && sideIndex < 4 && "side index out of range");
    world->returnThrough(sideIndex, *this);
    velY = limited(-velY, biot::velocityLimit);
    velX = limited(-velX, biot::velocityLimit);
}

} // namespace quorvane
