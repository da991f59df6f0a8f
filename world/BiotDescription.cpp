/*
 * Puts one biot into six lines of text and names segment colours. describeBiot fills the lines in
 * a fixed order; for the arms it calls armsLine, which gets the words of each arm from armWords
 * and groups equal ones. BiotDescription::text then joins the lines. The biot and its world are
 * only read.
 */
#include "world/BiotDescription.h"

#include "biots/Biot.h"
#include "world/World.h"

#include <cstdio>

namespace quorvane {

namespace {

// The colours of one arm from its base outwards, as shown: grown segments that are present.
// Severed ones (regrowing) are marked; slots the body has not unfolded yet are left out.
std::string armWords(const Biot& biot, int32_t arm) {
    std::string words;
    // The cap keeps the slot index below segmentSlots whatever segShown says.
    const int32_t shown = biot.segShown < biot::segmentSlots ? biot.segShown : biot::segmentSlots;
    // The segments of one arm lie biot::arms slots apart: arm 1 has slots 1, 1 + arms, 1 + 2 *
    // arms and so on.
    for (int32_t h = arm; h < shown; h += biot::arms) {
        // A negative length passes this test, since it marks a severed segment that is still named
        // below.
        if (biot.segFullLength[h] <= 0 || biot.segLength[h] == 0) {
            continue;
        }
        if (!words.empty()) {
            words += '-';
        }
        words += colourName(biot.segColor[h]);
        if (biot.segLength[h] < 0) {
            words += " (cut)";
        }
    }
    return words.empty() ? std::string("bare") : words;
}

// "4 arms, each green-red", or "3 arms: 2 x green-red, 1 x cyan": arms alike in colour are
// counted together, in the order in which they first appear.
std::string armsLine(const Biot& biot) {
    // The low three bits hold the number of arms less one, so n is 1 to 8: a symmetry of 11 gives
    // 11 & 7 = 3, hence 4 arms.
    const int32_t n = (biot.ownGenome.body.symmetry & 7) + 1;
    std::string kinds[biot::arms];
    int32_t counts[biot::arms] = {};
    int32_t kindCount = 0;
    for (int32_t a = 0; a < n; ++a) {
        const std::string words = armWords(biot, a);
        int32_t k = 0;
        // Stops at the matching kind, or at kindCount when these words are new. Arms green, red,
        // green end as kinds green and red with counts 2 and 1.
        while (k < kindCount && kinds[k] != words) {
            ++k;
        }
        if (k == kindCount) {
            kinds[kindCount++] = words;
        }
        counts[k] += 1;
    }
    if (n == 1) {
        return "1 arm: " + kinds[0];
    }
    if (kindCount == 1) {
        return std::to_string(n) + " arms, each " + kinds[0];
    }
    std::string line = std::to_string(n) + " arms: ";
    for (int32_t k = 0; k < kindCount; ++k) {
        if (k > 0) {
            line += ", ";
        }
        line += std::to_string(counts[k]) + " x " + kinds[k];
    }
    return line;
}

} // namespace

const char* colourName(int32_t colour) {
    static const char* const names[] = {"green", "blue", "red", "cyan", "white"};
    return colour >= 0 && colour < 5 ? names[colour] : "?";
}

std::string BiotDescription::text() const {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += line;
    }
    return joined;
}

BiotDescription describeBiot(const Biot& biot) {
    BiotDescription d;
    char text[160];
    std::snprintf(text, sizeof text, "Biot %u, child of %u", biot.id, biot.parentId);
    d.lines[0] = text;

    // Read once, so the test for zero and the printed number agree. A biot without a world reads
    // as having no life span.
    const uint32_t lifeSpan = biot.world != nullptr ? biot.world->lifeSpan.load() : 0;
    if (lifeSpan == 0) {
        std::snprintf(text, sizeof text, "Age %u, no life span", biot.age);
    } else {
        std::snprintf(text, sizeof text, "Age %u of a life span of %u%s", biot.age, lifeSpan,
                      biot.dying != 0 ? ", withering" : "");
    }
    d.lines[1] = text;

    std::snprintf(text, sizeof text, "Energy %d of a capacity of %d", biot.energy, biot.capacity);
    d.lines[2] = text;

    const BodyGene& body = biot.ownGenome.body;
    // Only the low four bits of species are shown: 35 is printed as 3.
    std::snprintf(text, sizeof text, "Stage %d, size class %d, species %d", biot.stage,
                  int(body.sizeClass), int(body.species & 15));
    d.lines[3] = text;

    d.lines[4] = armsLine(biot);
    d.lines[5] = biot.mated > 0 ? "Has mated" : "Has not mated";
    return d;
}

const Biot* biotUnder(const World& world, int32_t x, int32_t y) {
    return world.biotNearest(x, y);
}

} // namespace quorvane
