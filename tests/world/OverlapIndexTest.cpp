#include "world/OverlapIndex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace quorvane {

namespace {

Rect box(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Rect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

bool overlap(const Rect& a, const Rect& b) {
    return a.right >= b.left && b.right >= a.left && b.top <= a.bottom && b.bottom >= a.top;
}

bool named(const uint64_t* bits, int32_t slot) {
    return ((bits[slot >> 6] >> (slot & 63)) & 1u) != 0;
}

bool listed(const OverlapIndex::Near& kept, int32_t slot) {
    return std::find(kept.slots, kept.slots + kept.count, slot) != kept.slots + kept.count;
}

// The index may name too many slots but never too few: every box that overlaps the asked one
// is named, wherever the boxes lie (beyond the bounds too) and however often they moved, and
// left slots are named no more. Its cells outlive a pass over the same bounds.
TEST(OverlapIndex, NamesEverySlotWhoseBoxOverlaps) {
    std::mt19937 random(99);
    for (const Rect& bounds : {box(0, 0, 1024, 768), box(0, 0, 150, 100), box(0, 0, 5000, 40)}) {
        OverlapIndex index;
        index.begin(bounds);
        Rect boxes[OverlapIndex::slotCount];
        bool empty[OverlapIndex::slotCount] = {};
        auto randomBox = [&] {
            const int32_t w = int32_t(random() % 80), h = int32_t(random() % 80);
            const int32_t x = bounds.left - 250 + int32_t(random() % uint32_t(bounds.right + 500));
            const int32_t y = bounds.top - 250 + int32_t(random() % uint32_t(bounds.bottom + 500));
            return box(x, y, x + w, y + h);
        };
        for (int32_t slot = 0; slot < OverlapIndex::slotCount; ++slot) {
            boxes[slot] = randomBox();
            index.enter(slot, boxes[slot]);
        }
        for (int32_t round = 0; round < 2000; ++round) {
            if (round == 1000) {
                index.end();
                index.begin(bounds); // the next pass keeps what was entered
                EXPECT_EQ(index.enteredLimit(), OverlapIndex::slotCount);
            }
            const int32_t moved = int32_t(random() % OverlapIndex::slotCount);
            empty[moved] = random() % 8 == 0;
            if (empty[moved]) {
                index.leave(moved);
            } else {
                boxes[moved] = randomBox();
                index.enter(moved, boxes[moved]);
            }
            // The slot taking its step is named whatever its box in the index.
            const int32_t moving = int32_t(random() % OverlapIndex::slotCount);
            index.setMoving(moving);
            const Rect asked = round % 50 == 0 ? box(30, 30, 10, 10) : randomBox();
            uint64_t bits[OverlapIndex::words];
            index.candidates(asked, bits);
            EXPECT_TRUE(named(bits, moving));
            for (int32_t slot = 0; slot < OverlapIndex::slotCount; ++slot) {
                if (!empty[slot] && (overlap(asked, boxes[slot]) || asked.left > asked.right)) {
                    ASSERT_TRUE(named(bits, slot)) << "slot " << slot << " round " << round;
                }
            }
            // The kept list holds for a box moved a few units since, and not beyond.
            const int32_t shift = int32_t(random() % 21) - 10;
            const Rect shifted = box(asked.left + shift, asked.top - shift, asked.right + shift,
                                     asked.bottom - shift);
            for (const Rect& around : {asked, shifted}) {
                // The slot taking its step is searched apart, with the box it has then.
                const OverlapIndex::Near& kept = index.nearby(around);
                EXPECT_FALSE(listed(kept, moving));
                EXPECT_TRUE(std::is_sorted(kept.slots, kept.slots + kept.count));
                for (int32_t slot = 0; slot < OverlapIndex::slotCount; ++slot) {
                    if (slot != moving && !empty[slot] &&
                        (overlap(around, boxes[slot]) || around.left > around.right)) {
                        ASSERT_TRUE(listed(kept, slot)) << "slot " << slot << " round " << round;
                    }
                    if (empty[slot]) {
                        ASSERT_FALSE(listed(kept, slot)) << "slot " << slot << " round " << round;
                    }
                }
                if (!empty[moving] && overlap(around, boxes[moving])) {
                    EXPECT_LE(
                        index.nextMeeting(around, 0, OverlapIndex::slotCount, -1, &boxes[moving]),
                        moving);
                    EXPECT_NE(index.nextMeeting(around, moving, OverlapIndex::slotCount, moving,
                                                &boxes[moving]),
                              moving);
                }
                // A search finds exactly the first overlapping box from where it starts.
                const int32_t from = int32_t(random() % OverlapIndex::slotCount);
                int32_t first = OverlapIndex::slotCount;
                for (int32_t slot = from; slot < OverlapIndex::slotCount; ++slot) {
                    if (!empty[slot] && overlap(around, boxes[slot])) {
                        first = slot;
                        break;
                    }
                }
                index.setMoving(-1);
                EXPECT_EQ(index.nextMeeting(around, from, OverlapIndex::slotCount), first);
                index.setMoving(moving);
            }
        }
        index.end();
        EXPECT_FALSE(index.active());
        // Other bounds lay a new grid, empty.
        index.begin(box(0, 0, 333, 222));
        EXPECT_EQ(index.enteredLimit(), 0);
    }
}

} // namespace

} // namespace quorvane
