// The population file "quor31.dat": the window placement (44 bytes), the count, and one
// length-prefixed biot record per live biot, all little-endian. The file has no magic number;
// the loader recognises a usable file only by its checks. It is written to a temporary file
// beside it and renamed over it, so a saver killed while saving never leaves a damaged file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "biots/Biot.h"
#include "biots/ByteBuffer.h"
#include "platform/system/FileOperations.h"
#include "platform/window/Window.h"
#include "world/World.h"

namespace {

constexpr int32_t placementSize = 44;

bool readInt32(std::FILE* file, int32_t& value) {
    uint8_t bytes[4];
    if (std::fread(bytes, 1, 4, file) != 4) {
        return false;
    }
    value = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                 uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    return true;
}

void appendInt32(ByteBuffer& buffer, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    buffer.append(bytes, 4);
}

// The placement record as 44 little-endian bytes, and back.
void encodePlacement(const platform::window::WindowPlacement& p, ByteBuffer& buffer) {
    const int32_t fields[11] = {int32_t(p.length), int32_t(p.flags), int32_t(p.showCommand),
                                p.minX, p.minY, p.maxX, p.maxY, p.normalLeft, p.normalTop,
                                p.normalRight, p.normalBottom};
    for (int32_t field : fields) {
        appendInt32(buffer, field);
    }
}

platform::window::WindowPlacement decodePlacement(const uint8_t* bytes) {
    int32_t fields[11];
    for (int i = 0; i < 11; ++i) {
        const uint8_t* b = bytes + 4 * i;
        fields[i] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                         uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    platform::window::WindowPlacement p;
    p.length = static_cast<uint32_t>(fields[0]);
    p.flags = static_cast<uint32_t>(fields[1]);
    p.showCommand = static_cast<uint32_t>(fields[2]);
    p.minX = fields[3];
    p.minY = fields[4];
    p.maxX = fields[5];
    p.maxY = fields[6];
    p.normalLeft = fields[7];
    p.normalTop = fields[8];
    p.normalRight = fields[9];
    p.normalBottom = fields[10];
    return p;
}

// Bytes left in the file from the current position.
long remainingBytes(std::FILE* file) {
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        return 0;
    }
    long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end > here ? end - here : 0;
}

} // namespace

void World::seedOrLoad() {
    const int32_t n = std::clamp<int32_t>(population, 0, slotCount);

    auto seed = [&] {
        biotCount = 0;
        for (int32_t i = 0; i < n; ++i) {
            Biot* biot = new (std::nothrow) Biot(this);
            slots[i] = biot;
            if (biot != nullptr) {
                biot->createRandom();
                biotCount += 1;
            }
        }
    };

    if (startNew != 0) {
        seed();
        return;
    }

    startNew = 1; // every later call of this run seeds
    std::FILE* file = populationPath.empty() ? nullptr : std::fopen(populationPath.c_str(), "rb");
    if (file == nullptr) {
        seed();
        return;
    }

    uint8_t placement[placementSize];
    if (std::fread(placement, 1, placementSize, file) == placementSize) {
        if (window->setPlacement(decodePlacement(placement))) {
            const platform::gdi::PixelRect client = window->clientRect();
            left = client.left;
            right = client.right;
            bottom = client.bottom;
            top = client.top;
            normalize();
        }
    }

    int32_t count = 0;
    if (!readInt32(file, count) || count <= 0 || count >= slotCount) {
        std::fclose(file);
        seed();
        return;
    }

    biotCount = 0;
    ByteBuffer buffer;
    for (int32_t i = 0; i < count; ++i) {
        Biot* biot = new (std::nothrow) Biot(this);
        slots[i] = biot;
        if (biot == nullptr) {
            continue;
        }
        int32_t length = 0;
        bool lengthRead = readInt32(file, length);
        bool bytesRead = false;
        if (lengthRead) {
            if (length > remainingBytes(file)) {
                // A length past the end cannot be read; the read would stop at the end.
                std::fseek(file, 0, SEEK_END);
            } else {
                bytesRead = buffer.appendFromFile(file, length);
            }
        }
        if (lengthRead && bytesRead && buffer.size == length) {
            biot->decode(buffer);
            biotCount += 1;
        } else {
            delete biot;
            slots[i] = nullptr;
        }
        buffer.clear();
    }

    std::fclose(file);
    if (biotCount > 0) {
        highWater = count;
        return;
    }
    seed();
}

void World::save() {
    if (biotCount == 0 || preview != 0 || populationPath.empty()) {
        return;
    }
    lock(); // the population must not change while it is written

    ByteBuffer file(placementSize + 4 + biotCount * (4 + Biot::recordSize));
    platform::window::WindowPlacement placement;
    placement.length = placementSize;
    window->getPlacement(placement);
    placement.length = placementSize;
    encodePlacement(placement, file);
    appendInt32(file, biotCount);
    ByteBuffer record(Biot::recordSize);
    for (Biot* biot : slots) {
        if (biot == nullptr) {
            continue;
        }
        record.clear();
        biot->encode(record);
        appendInt32(file, record.size);
        file.append(record.data, record.size);
    }
    constexpr uint32_t fileMode = 0644;
    (void)platform::system::writeFileReplacing(
        populationPath,
        std::string_view(reinterpret_cast<const char*>(file.data), static_cast<size_t>(file.size)),
        fileMode);

    unlock();
}
