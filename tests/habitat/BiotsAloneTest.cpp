// The biots in a habitat of the test's own, with no World: this program links the biots'
// library and the layers below it alone, so a biot that reached for anything of world/ would not
// link. The habitat records every service a biot asks of it.

#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "biots/Habitat.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

class RecordingHabitat final : public Habitat {
public:
    RecordingHabitat() {
        left = 0;
        top = 0;
        right = 400;
        bottom = 300;
        // Four closed edges, each one wall along the bounds.
        const LineSegment walls[4] = {{left, top, left, bottom},
                                      {right, top, right, bottom},
                                      {left, top, right, top},
                                      {left, bottom, right, bottom}};
        for (int32_t side = 0; side < 4; ++side) {
            closed_[side].wallCount = 1;
            closed_[side].walls[0] = walls[side];
            closed_[side].walls[0].deriveLine();
            edges[side] = &closed_[side];
        }
        friction = 0.0f;
    }

    int32_t addBiot(Biot* biot) override {
        if (room == 0) {
            return 0;
        }
        --room;
        residents.emplace_back(biot);
        return 1;
    }
    Biot* nextOverlapping(const Biot* biot, int32_t* cursor) override {
        ++neighbourQueries;
        for (int32_t index = *cursor < 0 ? 0 : *cursor; index < int32_t(residents.size());
             ++index) {
            Biot* other = residents[size_t(index)].get();
            if (other != biot && biot->right >= other->left && other->right >= biot->left &&
                other->top <= biot->bottom && other->bottom >= biot->top) {
                *cursor = index + 1;
                return other;
            }
        }
        return nullptr;
    }
    uint32_t newBiotId() override { return ++lastId; }
    void playSound(const char* name, int32_t) override { sounds.emplace_back(name); }
    void returnThrough(int32_t side, Biot& biot) override { returned.emplace_back(side, &biot); }
    platform::gdi::DeviceContext* composeSurface(int32_t, int32_t) override { return nullptr; }

    int32_t room = 500;
    std::vector<std::unique_ptr<Biot>> residents;
    int32_t neighbourQueries = 0;
    uint32_t lastId = 1000;
    std::vector<std::string> sounds;
    std::vector<std::pair<int32_t, Biot*>> returned;

private:
    HabitatEdge closed_[4];
};

// Seeds the generator for a test. The first RandomSource made in a process seeds it from the
// clock, and each biot is one: that first one is made here, before the seed, or it would undo it.
void seedBiots(uint32_t value) {
    const RandomSource clockSeeded;
    RandomSource::seed(value);
}

// A biot made at random and kept by the habitat, as a population's first biots are.
Biot& resident(RecordingHabitat& habitat) {
    auto biot = std::make_unique<Biot>(&habitat);
    biot->createRandom();
    Biot& made = *biot;
    EXPECT_EQ(habitat.addBiot(biot.release()), 1);
    return made;
}

TEST(BiotsAlone, LiveOnTheHabitatsServices) {
    seedBiots(31);
    RecordingHabitat habitat;
    for (int32_t n = 0; n < 12; ++n) {
        resident(habitat);
    }
    EXPECT_GT(habitat.neighbourQueries, 0) << "placing a biot asks for its neighbours";
    for (const std::unique_ptr<Biot>& biot : habitat.residents) {
        EXPECT_GT(biot->id, 1000u) << "identifiers are the habitat's";
        EXPECT_GT(biot->parentId, 1000u);
    }
    // A population's first frames: every biot takes its step until it dies (the habitat keeps
    // the dead, who take no more steps).
    std::vector<bool> living(habitat.residents.size(), true);
    const int32_t queries = habitat.neighbourQueries;
    for (int32_t frame = 0; frame < 300; ++frame) {
        for (size_t n = 0; n < living.size(); ++n) {
            if (living[n]) {
                living[n] = habitat.residents[n]->step() != 0;
            }
        }
    }
    EXPECT_GT(std::count(living.begin(), living.end(), true), 0);
    EXPECT_GT(habitat.neighbourQueries, queries) << "a step asks for the biots it meets";
}

TEST(BiotsAlone, ABirthTakesASlotOfTheHabitatOrDiesAtOnce) {
    struct Case {
        int32_t room;
        int32_t residents, births, deaths;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {{1, 2, 1, 0, {"birth"}}, {0, 1, 1, 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        seedBiots(7);
        RecordingHabitat habitat;
        Biot& parent = resident(habitat);
        parent.ownGenome.body.litter = 0;
        parent.energy = 2 * parent.fullCapacity + 1;
        habitat.room = c.room;
        habitat.sounds.clear();
        parent.birthCheck();
        EXPECT_EQ(int32_t(habitat.residents.size()), c.residents);
        EXPECT_EQ(habitat.births, c.births);
        EXPECT_EQ(habitat.deaths, c.deaths);
        EXPECT_EQ(habitat.sounds, c.sounds);
        EXPECT_EQ(parent.energy, parent.fullCapacity);
    }
}

TEST(BiotsAlone, TurningBackGoesThroughTheHabitatsEdge) {
    seedBiots(3);
    RecordingHabitat habitat;
    Biot& biot = resident(habitat);
    biot.velX = 1.0f;
    biot.velY = -2.0f;
    biot.turnBack(2);
    ASSERT_EQ(habitat.returned.size(), 1u);
    EXPECT_EQ(habitat.returned[0].first, 2);
    EXPECT_EQ(habitat.returned[0].second, &biot);
    EXPECT_EQ(biot.velX, -1.0f);
    EXPECT_EQ(biot.velY, 2.0f);
}

} // namespace

} // namespace quorvane
