// The plain-text status report that any program may ask a world for. It is built with bounded
// formatting: when it would not fit its buffer the last side blocks are left out whole, so every
// line that is sent is complete and in order.
#include "links/LinkManager.h"
#include "world/World.h"

#include <cstdio>
#include <cstring>

namespace quorvane {

int32_t LinkManager::buildStatusReport(char* text, int32_t capacity) const {
    if (capacity <= 0) {
        return 0;
    }
    text[0] = '\0';
    const char* name = world != nullptr ? world->name : "";
    uint32_t population = world != nullptr ? uint32_t(int32_t(world->biotCount)) : 0;
    uint32_t ticks = world != nullptr ? uint32_t(int32_t(world->frameCount)) : 0;
    uint32_t deathRate = world != nullptr ? uint32_t(int32_t(world->deathsLastPeriod)) : 0;
    uint32_t birthRate = world != nullptr ? uint32_t(int32_t(world->birthsLastPeriod)) : 0;
    int n =
        std::snprintf(text, size_t(capacity),
                      "\nNAME=%.23s\nHOST=%.47s\nADDRESS=%.47s\nPOPULATION=%u\nTICKS=%u\n"
                      "DEATH_RATE=%u\nBIRTH_RATE=%u\n",
                      name, localHostName, localAddress, population, ticks, deathRate, birthRate);
    if (n < 0 || n >= capacity) {
        text[0] = '\0';
        return 0;
    }
    int32_t length = n;
    for (int32_t i = 0; i < 4; ++i) {
        const ConnectionSlot* bound = nullptr;
        for (const ConnectionSlot& slot : slots) {
            if (slot.side == i) {
                bound = &slot;
                break;
            }
        }
        if (bound == nullptr) {
            continue;
        }
        char block[400];
        int b = std::snprintf(block, sizeof block,
                              "SIDE_%d_NAME=%.23s\nSIDE_%d_HOST=%.47s\nSIDE_%d_ADDRESS=%.47s\n"
                              "SIDE_%d_ENTERED=%u\nSIDE_%d_EXITED=%u\n",
                              i, bound->peerName, i, bound->host, i, bound->address, i,
                              uint32_t(bound->enteredCount), i, uint32_t(bound->exitedCount));
        if (b < 0 || length + b >= capacity) {
            break; // this block and the later ones do not fit: left out whole
        }
        std::memcpy(text + length, block, size_t(b) + 1);
        length += b;
    }
    return length;
}

int32_t LinkManager::biotsInTransit() const {
    int32_t count = 0;
    for (const ConnectionSlot& slot : slots) {
        count += slot.inTransit != nullptr ? 1 : 0;
    }
    return count;
}

void LinkManager::crossingTotals(uint32_t* entered, uint32_t* exited) const {
    for (int32_t i = 0; i < 4; ++i) {
        entered[i] = enteredThrough[i];
        exited[i] = exitedThrough[i];
    }
}

} // namespace quorvane
