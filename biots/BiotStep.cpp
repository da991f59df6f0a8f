// One frame of a biot's life: move, collide, drift, push, draw, feed, die, breed, grow, age and
// regrow, always in this order. The order and every truncation matter: a seed replays a world
// only while each biot moves by exactly the same whole units and draws the same values.
//
// The body moves by the change of the integer parts of its precise position, not by the
// velocity itself, so sub-unit velocities accumulate in posX/posY until they cross a unit.

#include "biots/Biot.h"
#include "biots/Energy.h"
#include "world/World.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace {

float limited(double value, float limit) {
    return static_cast<float>(
        std::clamp(value, -static_cast<double>(limit), static_cast<double>(limit)));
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

    wallPhase(motion);
    contactPhase(motion);

    posX += velX;
    posY += velY;
    rotation += spin;
    if (rotation >= 360.0f) {
        rotation -= 360.0f;
    } else if (rotation <= -360.0f) {
        rotation += 360.0f;
    }

    const float f = world->friction;
    velX -= velX * f;
    velY -= velY * f;
    spin -= spin * f;

    // The rhythm: one motor record at most per step, each no sooner than delay + 1 steps after
    // the cursor last moved; when every record has had its turn the beat moves on.
    if (motorCursor >= 0 && motorCursor < motorCount) {
        const Motor& m = motors[motorCursor];
        if ((m.pattern & beat) != 0) {
            if (age - static_cast<uint32_t>(lastPush) > m.delay) {
                if (segLength[m.segment] == segFullLength[m.segment]) {
                    velX = limited(velX + m.pushX, biot::velocityLimit);
                    velY = limited(velY + m.pushY, biot::velocityLimit);
                    spin = limited(spin + m.spinPush, biot::spinLimit);
                }
                motorCursor += 1;
                lastPush = static_cast<int32_t>(age);
            }
        } else {
            motorCursor += 1;
            lastPush = static_cast<int32_t>(age);
        }
    } else {
        motorCursor = 0;
        beat = static_cast<uint8_t>(beat * 2);
        if (beat == 0) {
            beat = 1;
        }
    }

    // Keeping the image up to date.
    const bool still = motion.dTurn == 0 && motion.dx == 0 && motion.dy == 0 &&
                       segShown >= segTarget && flash == -1 && drawnPen == -1 && dying == 0;
    if (!still) {
        if (motion.dTurn != 0) {
            // The turn has passed a multiple of 4 degrees: the geometry is rebuilt from the
            // full lengths, while the current lengths and the body length stay as they are.
            erase();
            releaseImages();
            (void)buildShape(stage);
            fitBox();
        }
        if (segShown < segTarget && (age & 7) == 7) {
            // One ring of positions; never past the tables, whatever count a record brought.
            segShown = std::min(segShown + biot::arms, biot::segmentSlots);
            renderImage(flash);
            move();
            renderMask();
            flash = -1;
        } else if (dying != 0) {
            segShown -= 2;
            segTarget -= 2;
            if (segShown > 0) {
                renderImage(flash);
                move();
                renderMask();
                flash = -1;
            } else {
                world->playSound("slurp", 0);
                if (motion.dTurn == 0) {
                    erase();
                }
                return 0;
            }
        } else if (motion.dTurn != 0) {
            renderImage(flash);
            renderMask();
            show();
            flash = -1;
        } else if (flash != drawnPen) {
            // A contact flash stays for one more step: flash keeps its pen until it matches.
            renderImage(flash);
            move();
            renderMask();
        } else {
            flash = -1;
            move();
        }
        drawnLeft = left;
        drawnTop = top;
    }

    // A crowded world reverses the sign of the balance.
    if (world->crowding > 0) {
        energy = addEnergy(energy, static_cast<int64_t>(bodyLength) - lightGain);
    } else {
        energy = addEnergy(energy, static_cast<int64_t>(lightGain) - bodyLength);
    }

    if (energy <= 0 || bodyLength <= 0) {
        world->playSound(lightLoss > energy ? "death" : "old", 0);
        erase();
        return 0;
    }

    if ((age & 15) == 15) {
        birthCheck();

        const int32_t sizeClass = ownGenome.body.sizeClass;
        if (sizeClass < stage && growEnergy < energy) {
            erase();
            releaseImages();
            stage -= 1;
            growEnergy = (2 * fullCapacity) / (stage - sizeClass + 1);
            bodyLength = buildShape(stage);
            // Growing heals all damage, severed segments included.
            for (int32_t h = 0; h < biot::segmentSlots; ++h) {
                segLength[h] = segFullLength[h];
            }
            capacity = world->energyPerSegment * bodyLength;
            fitBox();
            renderImage(flash);
            move();
            renderMask();
            drawnLeft = left;
            drawnTop = top;
        }

        const uint32_t lifeSpan = world->lifeSpan;
        if (lifeSpan != 0 && age > lifeSpan) {
            dying = 1;
        }
    }

    const uint32_t regenerationTime = static_cast<uint32_t>(world->regenerationTime.load());
    if (regrowPending != 0 && (age & regenerationTime) == regenerationTime &&
        energy > (capacity >> 2)) {
        regrowPending = 0;
        // Eight passes, one per arm position class; each damaged slot gains at most one unit.
        for (int32_t pass = 0; pass < biot::arms; ++pass) {
            if (!(energy > (capacity >> 2))) {
                break;
            }
            for (int32_t h = pass; h < segShown; h += biot::arms) {
                if (segLength[h] < segFullLength[h] && segFullLength[h] > 0) {
                    energy -= world->regenerationCost;
                    segLength[h] = static_cast<int16_t>(segLength[h] + 1);
                    regrowPending = 1;
                    // A severed segment regrows from minus its full length, so the arm beyond
                    // it waits until it has reappeared.
                    if (segLength[h] <= 0) {
                        break;
                    }
                    if (segLength[h] == segFullLength[h] || segLength[h] == 1) {
                        flash = -2;
                    }
                    const int32_t colour = segColor[h];
                    const int32_t r = world->light[colour];
                    if (r > 0) {
                        lightGain += r;
                    } else {
                        lightLoss += r;
                    }
                    colorLength[colour] += 1;
                    bodyLength += 1;
                }
            }
        }
    }

    return 1;
}

void Biot::turnBack(int32_t sideIndex) {
    assert(sideIndex >= 0 && sideIndex < 4 && "side index out of range");
    world->sides[sideIndex]->returnBiot(*this);
    velY = limited(-velY, biot::velocityLimit);
    velX = limited(-velX, biot::velocityLimit);
}
