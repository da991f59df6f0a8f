// Keeping bodies out of walls and out of each other. The wall phase pushes a body back from the
// first side wall one of its segments crosses, or off the world's edges where no wall is
// crossed; the contact phase takes back the step's move on contact and either bounces the two
// biots apart (first contact) or holds and then nudges them (a contact seen again), as the
// small contact memory of each biot decides.
//
// A response turns the velocity at the contact point into a turning part (the new spin) and
// sends what is left of the speed straight along the radius, away from the contact point.

#include "biots/Biot.h"
#include "biots/Habitat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvane {

namespace {

constexpr uint32_t freeContact = 0xFFFFFFFF;
// Below this difference of speed and turning part nothing is left to send along the radius.
constexpr double splitThreshold = 0.0001;

float limited(double value, float limit) {
    return static_cast<float>(
        std::clamp(value, -static_cast<double>(limit), static_cast<double>(limit)));
}

struct Vec {
    double x = 0;
    double y = 0;
};

// The radius from the contact point to a body's origin.
struct Radius {
    int32_t x = 0;
    int32_t y = 0;
    double length = 0;
};

Radius radius(const Biot& b, int32_t px, int32_t py) {
    Radius r;
    r.x = b.originX - px;
    r.y = b.originY - py;
    r.length = std::sqrt(static_cast<double>(r.x) * r.x + static_cast<double>(r.y) * r.y);
    return r;
}

// The velocity of the body's material at the contact point: its own plus the turning part.
Vec contactVelocity(const Biot& b, const Radius& r) {
    const double w = biot::degree * b.spin * r.length;
    if (r.length == 0) {
        return {b.velX, b.velY};
    }
    return {b.velX + r.y / r.length * w, b.velY - r.x / r.length * w};
}

// What is left of the speed once the turning part omega is taken off, along the radius. A wall
// splits the contact velocity as it is (doubles); a bounce splits velocities it has narrowed to
// floats, and takes them as floats: passed on as doubles, GCC 12's vectoriser hands on the values
// from before the narrowing (see bounce).
template <typename Component>
Vec speedSplit(Component vx, Component vy, const Radius& r, double omega) {
    const double s = std::sqrt(static_cast<double>(vx) * vx + static_cast<double>(vy) * vy);
    double t = 0;
    if (!(std::fabs(std::fabs(s) - std::fabs(omega)) < splitThreshold)) {
        // omega never exceeds the speed it was taken from; the guard only keeps rounding from
        // making a root of a negative number.
        t = std::sqrt(std::max(0.0, s * s - omega * omega));
    }
    return {r.x * t / r.length, r.y * t / r.length};
}

// Rect::contains, where the compiler sees it.
[[gnu::always_inline]] inline bool holds(const Rect& r, int32_t x, int32_t y) {
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

bool inAllowedArea(const Habitat& w, int32_t x, int32_t y) {
    if (holds(w, x, y)) {
        return true;
    }
    for (const HabitatEdge* side : w.edges) {
        if (holds(side->gate, x, y)) {
            return true;
        }
    }
    return false;
}

bool cornersInAllowedArea(const Habitat& w, int32_t l, int32_t r, int32_t t, int32_t b) {
    return inAllowedArea(w, l, t) && inAllowedArea(w, l, b) && inAllowedArea(w, r, b) &&
           inAllowedArea(w, r, t);
}

[[gnu::always_inline]] inline bool rectInAllowedArea(const Habitat& w, int32_t l, int32_t r,
                                                     int32_t t, int32_t b) {
    // The usual case first: all four corners inside the world itself, gates or none.
    const Rect& area = w;
    if (area.left <= l && l <= area.right && area.left <= r && r <= area.right && area.top <= t &&
        t <= area.bottom && area.top <= b && b <= area.bottom) {
        return true;
    }
    return cornersInAllowedArea(w, l, r, t, b);
}

int32_t freeRecord(const Biot& b) {
    for (int32_t k = 0; k < biot::contactRecords; ++k) {
        if (b.contacts[k].otherId == freeContact) {
            return k;
        }
    }
    return -1;
}

int16_t lowBits(uint32_t age) {
    return static_cast<int16_t>(age & 0xFFFF);
}

} // namespace

void Biot::wallPhase(StepMotion& motion) {
    const Habitat& w = *world;
    if (rectInAllowedArea(w, left, right, top, bottom)) {
        return;
    }
    for (int32_t h = 0; h < segShown && h < biot::segmentSlots; ++h) {
        if (segLength[h] <= 0) {
            continue;
        }
        const int32_t ax = originX + segStart[h].x;
        const int32_t ay = originY + segStart[h].y;
        const int32_t bx = originX + segEnd[h].x;
        const int32_t by = originY + segEnd[h].y;
        if (rectInAllowedArea(w, std::min(ax, bx), std::max(ax, bx), std::min(ay, by),
                              std::max(ay, by))) {
            continue;
        }
        // The first segment that pokes out is the only one handled this step.
        LineSegment segment(ax, ay, bx, by);
        segment.deriveLine();
        for (const HabitatEdge* side : w.edges) {
            for (int32_t k = 0; k < side->wallCount && k < 4; ++k) {
                int32_t px = 0;
                int32_t py = 0;
                if (side->walls[k].intersect(segment, px, py)) {
                    hitWall(px, py);
                    recomputeMove(motion, true);
                    return;
                }
            }
        }
        double vx = velX;
        double vy = velY;
        bounceAtEdges(vx, vy);
        velX = limited(vx, biot::velocityLimit);
        velY = limited(vy, biot::velocityLimit);
        recomputeMove(motion, true);
        return;
    }
}

void Biot::hitWall(int32_t px, int32_t py) {
    const Radius r = radius(*this, px, py);
    const Vec v = contactVelocity(*this, r);
    // A wall reverses the turning of the body at the contact point.
    const double omega = r.length != 0 ? (v.y * r.x - v.x * r.y) / r.length : 0.0;
    Vec u = omega != 0 ? speedSplit(v.x, v.y, r, omega) : v;
    bounceAtEdges(u.x, u.y);
    velX = limited(u.x, biot::velocityLimit);
    velY = limited(u.y, biot::velocityLimit);
    spin = limited(omega, biot::spinLimit);
}

void Biot::bounceAtEdges(double& vx, double& vy) const {
    // A box touching an edge always leaves it at a speed of at least this.
    constexpr double leaveSpeed = 0.1;
    const Habitat& w = *world;
    if (w.top >= top) {
        if (vy <= 0) {
            vy = -vy;
        }
        if (vy < leaveSpeed) {
            vy = leaveSpeed;
        }
    }
    if (bottom >= w.bottom) {
        if (vy >= 0) {
            vy = -vy;
        }
        if (vy > -leaveSpeed) {
            vy = -leaveSpeed;
        }
    }
    if (w.left >= left) {
        if (vx <= 0) {
            vx = -vx;
        }
        if (vx < leaveSpeed) {
            vx = leaveSpeed;
        }
    }
    if (right >= w.right) {
        if (vx >= 0) {
            vx = -vx;
        }
        if (vx > -leaveSpeed) {
            vx = -leaveSpeed;
        }
    }
}

void Biot::contactPhase(StepMotion& motion) {
    Habitat& w = *world;
    int32_t cursor = 0;
    while (Biot* other = w.nextOverlapping(this, &cursor)) {
        Biot& b = *other;
        int32_t px = 0;
        int32_t py = 0;
        if (touch(b, motion.dx, motion.dy, px, py, segmentBoxes(), b.segmentBoxes()) == 0) {
            continue;
        }
        int32_t known = -1;
        for (int32_t k = 0; k < biot::contactRecords; ++k) {
            if (contacts[k].otherId == b.id) {
                known = k;
                break;
            }
        }

        // The step's move is taken back.
        moveBy(-motion.dx, -motion.dy);
        w.crowdingThisFrame += 1;

        if (known >= 0) {
            Contact& c = contacts[known];
            c.lastTouch = lowBits(age);
            c.touches = static_cast<int16_t>(c.touches + 1);
            if (c.touches <= 1) {
                continue; // held in place once
            }
            // Stuck together: nudge the two apart along each axis, without limits.
            const double ex = b.originX > originX   ? -biot::contactNudge
                              : b.originX < originX ? biot::contactNudge
                                                    : 0.0;
            const double ey = b.originY > originY   ? -biot::contactNudge
                              : b.originY < originY ? biot::contactNudge
                                                    : 0.0;
            velX = static_cast<float>(velX + ex);
            b.velX = static_cast<float>(b.velX - ex);
            velY = static_cast<float>(velY + ey);
            b.velY = static_cast<float>(b.velY - ey);
            computeMotion(motion, false);
            moveBy(motion.dx, motion.dy);
            continue;
        }

        // A full memory on either side leaves the new contact unanswered.
        const int32_t mine = freeRecord(*this);
        if (mine < 0) {
            continue;
        }
        contacts[mine].otherId = b.id;
        contacts[mine].touches = 0;
        contacts[mine].lastTouch = lowBits(age);
        const int32_t theirs = freeRecord(b);
        if (theirs < 0) {
            continue;
        }
        b.contacts[theirs].otherId = id;
        b.contacts[theirs].touches = 0;

        bounce(b, px, py, motion);
        computeMotion(motion, false);
        moveBy(motion.dx, motion.dy);
    }

    // Forget the contacts not seen again this step.
    const int16_t now = lowBits(age);
    for (Contact& c : contacts) {
        if (c.lastTouch != now) {
            c.otherId = freeContact;
        }
    }
}

void Biot::bounce(Biot& other, int32_t px, int32_t py, const StepMotion& motion) {
    Biot& a = *this;
    Biot& b = other;
    const Radius ra = radius(a, px, py);
    const Radius rb = radius(b, px, py);
    const Vec va = contactVelocity(a, ra);
    const Vec vb = contactVelocity(b, rb);

    const double ma = a.mass;
    const double mb = b.mass;
    const double m = ma + mb;
    if (!(m > 0)) {
        return; // massless bodies have no segments to touch with; nothing to exchange
    }
    // Momentum exchange weighted by mass; A's step displacement stands in for its velocity.
    const float uax = static_cast<float>((2 * mb * vb.x + (ma - mb) * motion.dx) / m);
    const float uay = static_cast<float>((2 * mb * vb.y + (ma - mb) * motion.dy) / m);
    const float ubx = static_cast<float>((2 * ma * va.x + (mb - ma) * vb.x) / m);
    const float uby = static_cast<float>((2 * ma * va.y + (mb - ma) * vb.y) / m);

    // Between biots the turning at the contact point is kept (the opposite sign to a wall).
    const double ob = rb.length != 0 ? (ubx * rb.y - uby * rb.x) / rb.length : 0.0;
    const Vec nb = ob != 0 ? speedSplit(ubx, uby, rb, ob) : vb;
    b.velX = limited(nb.x, biot::velocityLimit);
    b.velY = limited(nb.y, biot::velocityLimit);
    b.spin = limited(ob, biot::spinLimit);

    const double oa = ra.length != 0 ? (uax * ra.y - uay * ra.x) / ra.length : 0.0;
    const Vec na = oa != 0 ? speedSplit(uax, uay, ra, oa) : va;
    a.velX = limited(na.x, biot::velocityLimit);
    a.velY = limited(na.y, biot::velocityLimit);
    a.spin = limited(oa, biot::spinLimit);
}

} // namespace quorvane
