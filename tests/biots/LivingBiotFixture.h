#pragma once
// A small world for the step, contact, collision and birth tests: a World over a headless
// window, its drawing contexts open as inside a frame, biots built from hand-made genomes or given
// hand-made segments, and a recorder of the sound cues the biots play.

#include "biots/Biot.h"
#include "platform/gdi/Gdi.h"
#include "platform/resources/Resources.h"
#include "platform/sound/RecordingSoundPlayer.h"
#include "platform/sound/Sound.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/Window.h"
#include "world/World.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

namespace living {

namespace gdi = platform::gdi;
namespace win = platform::window;

inline intptr_t ignoreMessages(win::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// The process's sound player for these tests: records the cues, which are told apart by their
// images. Installed once.
class Cues {
public:
    static platform::sound::RecordingSoundPlayer& player() {
        static platform::sound::RecordingSoundPlayer* recorder = [] {
            auto owned = std::make_unique<platform::sound::RecordingSoundPlayer>();
            platform::sound::RecordingSoundPlayer* raw = owned.get();
            platform::sound::installSoundPlayer(std::move(owned));
            return raw;
        }();
        return *recorder;
    }

    // The names of the cues played since the last clear, in lower case.
    static std::vector<std::string> played() {
        std::vector<std::string> names;
        for (const platform::sound::PlayedCue& cue : player().cues()) {
            std::string name = "?";
            for (const char* known :
                 {"begin", "birth", "death", "extinct", "food", "old", "punish", "slurp"}) {
                if (cue.is(platform::resources::findResource("WAVE", known))) {
                    name = known;
                }
            }
            names.push_back(name);
        }
        return names;
    }
};

// One segment of a hand-made body, relative to the origin.
struct Seg {
    int32_t h;
    int32_t x1, y1, x2, y2;
    ColourNumber colour;
    int32_t length;
    int32_t full = -1; // -1: the same as length
};

// A genome of one arm with one segment of gene (dx, dy) in every colour state the same colour.
inline Genome oneArmGenome(int32_t dx, int32_t dy, ColourNumber colour, int32_t sizeClass = 5) {
    Genome g;
    g.body.sizeClass = static_cast<uint8_t>(sizeClass);
    g.body.symmetry = 0;
    g.body.mirror = 0;
    g.body.heading = 0;
    g.body.startState = 0;
    g.body.litter = 0;
    for (SegmentGene& s : g.segments) {
        s.flags = 0;
    }
    g.segments[0].flags = 1;
    g.segments[0].dx = static_cast<int8_t>(dx);
    g.segments[0].dy = static_cast<int8_t>(dy);
    for (uint8_t& c : g.segments[0].colors) {
        c = static_cast<uint8_t>(colourNumber(colour));
    }
    return g;
}

class LivingWorld : public ::testing::Test {
protected:
    static constexpr int32_t width = 400;
    static constexpr int32_t height = 300;

    LivingWorld() {
        world.left = 0;
        world.top = 0;
        world.right = width;
        world.bottom = height;
        for (WorldSide* side : world.sides) {
            side->reset(&world);
        }
        world.friction = 0.0f;
        world.sound = 1;
        world.preview = 0;
        world.chance = 0;
        world.windowDC = window.getDC();
        world.memoryDC = gdi::createCompatibleDC(world.windowDC);
        Cues::player().clear();
    }

    ~LivingWorld() override {
        for (std::unique_ptr<Biot>& b : world.slots) {
            b.reset();
        }
        gdi::deleteDC(world.memoryDC);
        window.releaseDC(world.windowDC);
        world.memoryDC = nullptr;
        world.windowDC = nullptr;
    }

    // Takes the biot out of its slot and deletes it.
    void discard(Biot& b) {
        for (std::unique_ptr<Biot>& slot : world.slots) {
            if (slot.get() == &b) {
                (void)slot.release(); // the caller's now
                world.biotCount -= 1;
            }
        }
        delete &b;
    }

    static std::vector<std::string> cues() { return Cues::played(); }
    static void clearCues() { Cues::player().clear(); }

    // A biot built whole from the genome at its full size, at rest with its origin at (x, y),
    // every slot shown, added to the World.
    Biot& grown(const Genome& genome, int32_t x, int32_t y) {
        Biot* b = new Biot(&world);
        b->ownGenome = genome;
        b->segTarget = biot::segmentSlots;
        b->build(1);
        b->stage = genome.body.sizeClass;
        b->bodyLength = b->buildShape(b->stage);
        for (int32_t h = 0; h < biot::segmentSlots; ++h) {
            b->segLength[h] = b->segFullLength[h];
        }
        b->capacity = world.energyPerSegment * b->bodyLength;
        b->segShown = biot::segmentSlots;
        b->originX = x;
        b->originY = y;
        b->posX = static_cast<float>(x);
        b->posY = static_cast<float>(y);
        b->fitBox();
        EXPECT_EQ(world.addBiot(b), 1);
        return *b;
    }

    // A biot whose segments are given by hand, with every sum kept as the body's own code
    // would keep it. Not built from a genome: nothing here may rebuild its shape.
    Biot& handMade(int32_t x, int32_t y, std::initializer_list<Seg> segs) {
        Biot* b = new Biot(&world);
        b->ownGenome = oneArmGenome(1, 1, ColourNumber::green);
        b->ownGenome.body.sizeClass = 1;
        b->stage = 1;
        b->id = world.newBiotId();
        b->parentId = world.newBiotId();
        b->segTarget = biot::segmentSlots;
        b->segShown = biot::segmentSlots;
        b->originX = x;
        b->originY = y;
        b->posX = static_cast<float>(x);
        b->posY = static_cast<float>(y);
        for (const Seg& s : segs) {
            const int32_t colour = colourNumber(s.colour);
            const int32_t full = s.full < 0 ? s.length : s.full;
            b->segStart[s.h] = {static_cast<int16_t>(s.x1), static_cast<int16_t>(s.y1)};
            b->segEnd[s.h] = {static_cast<int16_t>(s.x2), static_cast<int16_t>(s.y2)};
            b->segColor[s.h] = static_cast<int16_t>(colour);
            b->segLength[s.h] = static_cast<int16_t>(s.length);
            b->segFullLength[s.h] = static_cast<int16_t>(full);
            for (const BodyPoint& p : {b->segStart[s.h], b->segEnd[s.h]}) {
                b->minX = std::min<int32_t>(b->minX, p.x);
                b->maxX = std::max<int32_t>(b->maxX, p.x);
                b->minY = std::min<int32_t>(b->minY, p.y);
                b->maxY = std::max<int32_t>(b->maxY, p.y);
            }
            if (s.length > 0) {
                b->bodyLength += s.length;
                b->colorLength[colour] += s.length;
                const int32_t r = world.light[colour] * s.length;
                if (r > 0) {
                    b->lightGain += r;
                } else {
                    b->lightLoss += r;
                }
            }
            b->mass += static_cast<float>(world.colorWeight[colour] * full);
        }
        b->energy = 1000;
        b->fitBox();
        EXPECT_EQ(world.addBiot(b), 1);
        return *b;
    }

    win::HeadlessWindow window{width, height, ignoreMessages};
    World world{&window, nullptr};
};

} // namespace living

} // namespace quorvane
