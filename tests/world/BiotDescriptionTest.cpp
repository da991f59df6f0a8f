// One biot in words, and the biot under a point.
#include "world/BiotDescription.h"

#include "biots/Biot.h"
#include "tests/common/TestWorld.h"

#include <functional>
#include <gtest/gtest.h>

namespace quorvane {

namespace {

// Gives arm a (of a body with `arms` arms) segments of the given colours from position 0 on; a
// negative colour is a severed segment of colour -colour - 1.
void setArm(Biot& biot, int a, std::initializer_list<int> colours) {
    int p = 0;
    for (int colour : colours) {
        const int h = 8 * p++ + a;
        biot.segColor[h] = static_cast<int16_t>(colour < 0 ? -colour - 1 : colour);
        biot.segFullLength[h] = 5;
        biot.segLength[h] = static_cast<int16_t>(colour < 0 ? -2 : 5);
    }
}

TEST(BiotDescription, SaysWhoTheBiotIsAndWhatItIsMadeOf) {
    fixture::WorldFixture f;
    Biot& biot = f.add();
    biot.id = 17;
    biot.parentId = 5;
    biot.age = 1234;
    biot.energy = 5000;
    biot.capacity = 3200;
    biot.stage = 4;
    biot.ownGenome.body.sizeClass = 3;
    biot.ownGenome.body.species = 23; // low bits 7
    biot.ownGenome.body.symmetry = 2; // three arms
    biot.segShown = 80;
    setArm(biot, 0, {0, 0, 2});
    setArm(biot, 1, {1, -3, 4}); // the cut segment shows as cut
    setArm(biot, 2, {0, 0, 2});
    f.world.lifeSpan = 9000;

    BiotDescription d = describeBiot(biot);
    EXPECT_EQ(d.text(), "Biot 17, child of 5\n"
                        "Age 1234 of a life span of 9000\n"
                        "Energy 5000 of a capacity of 3200\n"
                        "Stage 4, size class 3, species 7\n"
                        "3 arms: 2 x green-green-red, 1 x blue-red (cut)-white\n"
                        "Has not mated");

    struct Case {
        const char* name;
        std::function<void()> change;
        int line;
        const char* expected;
    };
    const Case cases[] = {
        {"no life span", [&] { f.world.lifeSpan = 0; }, 1, "Age 1234, no life span"},
        {"withering",
         [&] {
             f.world.lifeSpan = 900;
             biot.dying = 1;
         },
         1, "Age 1234 of a life span of 900, withering"},
        {"mated", [&] { biot.mated = 12; }, 5, "Has mated"},
        {"arms alike",
         [&] {
             setArm(biot, 1, {0, 0, 2});
         },
         4, "3 arms, each green-green-red"},
        {"one arm", [&] { biot.ownGenome.body.symmetry = 8; }, 4, "1 arm: green-green-red"},
        {"unfolding", [&] { biot.segShown = 1; }, 4, "1 arm: green"},
        {"nothing shown", [&] { biot.segLength[0] = 0; }, 4, "1 arm: bare"},
    };
    for (const Case& c : cases) { // each builds on the one before
        c.change();
        EXPECT_EQ(describeBiot(biot).lines[c.line], c.expected) << c.name;
    }
}

TEST(BiotDescription, TheBiotUnderAPointIsTheOneAClickWouldReach) {
    fixture::WorldFixture f;
    auto place = [&](int left, int top, int size) -> Biot& {
        Biot& b = f.add();
        b.left = left;
        b.top = top;
        b.right = left + size;
        b.bottom = top + size;
        return b;
    };
    Biot& wide = place(0, 0, 40);
    Biot& small = place(20, 20, 10);
    Biot& twin = place(20, 20, 10);
    EXPECT_EQ(biotUnder(f.world, 5, 5), &wide);
    EXPECT_EQ(biotUnder(f.world, 25, 25), &small) << "nearest centre, lower slot among equals";
    EXPECT_EQ(biotUnder(f.world, 100, 100), nullptr);
    f.world.slots[1].reset(); // small
    EXPECT_EQ(biotUnder(f.world, 25, 25), &twin);
}

} // namespace

} // namespace quorvane
