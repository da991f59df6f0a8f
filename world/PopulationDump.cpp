#include "world/PopulationDump.h"

#include "biots/Biot.h"
#include "biots/ByteBuffer.h"
#include "biots/Genome.h"
#include "world/BiotDescription.h"
#include "world/World.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t placementSize = 44;
constexpr int32_t slotLimit = 500;

class Json {
public:
    void raw(const char* text) { out += text; }
    void number(long long v) { out += std::to_string(v); }
    void real(float v) {
        if (!std::isfinite(v)) {
            out += "null";
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", double(v));
        out += text;
    }
    void text(const std::string& value) {
        out += '"';
        for (char c : value) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    void key(const char* name) {
        out += '"';
        out += name;
        out += "\": ";
    }
    template <typename T>
    void array(const T* values, int n) {
        out += '[';
        for (int i = 0; i < n; ++i) {
            if (i) {
                out += ", ";
            }
            number(static_cast<long long>(values[i]));
        }
        out += ']';
    }
    std::string out;
};

uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A field of the record, read as a biot's decoding reads it (little-endian; a short record
// leaves the field zero).
class RecordReader {
public:
    explicit RecordReader(ByteBuffer& buffer) : buffer_(buffer) {}
    int32_t i32() {
        uint8_t b[4] = {};
        (void)buffer_.read(b, 4);
        return static_cast<int32_t>(le32(b));
    }
    uint32_t u32() { return static_cast<uint32_t>(i32()); }
    float f32() {
        uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    int16_t i16() {
        uint8_t b[2] = {};
        (void)buffer_.read(b, 2);
        return static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
    }
    uint8_t u8() {
        uint8_t b = 0;
        (void)buffer_.read(&b, 1);
        return b;
    }
    ByteBuffer& buffer() { return buffer_; }

private:
    ByteBuffer& buffer_;
};

void writeGenome(Json& j, const Genome& g) {
    const BodyGene& b = g.body;
    j.raw("{\"body\": {");
    const char* names[] = {"startState", "colorChange", "familyFight", "siblingFight",
                           "scatter",    "litter",      "symmetry",    "mirror",
                           "spare",      "sizeClass",   "species"};
    const uint8_t values[] = {b.startState, b.colorChange, b.familyFight, b.siblingFight,
                              b.scatter,    b.litter,      b.symmetry,    b.mirror,
                              b.spare,      b.sizeClass,   b.species};
    for (int i = 0; i < 11; ++i) {
        j.key(names[i]);
        j.number(values[i]);
        j.raw(", ");
    }
    j.key("heading");
    j.number(b.heading);
    j.raw(", ");
    j.key("motorPattern");
    j.array(b.motorPattern, 8);
    j.raw("}, \"segments\": [");
    for (int p = 0; p < Genome::positions; ++p) {
        const SegmentGene& s = g.segments[p];
        j.raw(p ? ", {" : "{");
        j.key("dy");
        j.number(s.dy);
        j.raw(", ");
        j.key("dx");
        j.number(s.dx);
        j.raw(", ");
        j.key("motorDelay");
        j.number(s.motorDelay);
        j.raw(", ");
        j.key("flags");
        j.number(s.flags);
        j.raw(", ");
        j.key("colors");
        j.array(s.colors, 5);
        j.raw("}");
    }
    j.raw("]}");
}

// The description of the biot the record decodes into, as the tooltip of a paused world shows it.
void writeDescription(Json& j, ByteBuffer& record, World& parameters) {
    record.readPos = 0;
    Biot biot(&parameters);
    (void)biot.decode(record);
    const BiotDescription description = describeBiot(biot);
    j.key("description");
    j.raw("[");
    for (int32_t i = 0; i < BiotDescription::lineCount; ++i) {
        j.raw(i ? ", " : "");
        j.text(description.lines[i]);
    }
    j.raw("], ");
}

void writeBiot(Json& j, ByteBuffer& record, int32_t index, World& parameters) {
    RecordReader r(record);
    Genome own;
    Genome mate;
    for (SegmentGene& s : own.segments) {
        s.decode(record);
    }
    own.body.decode(record);
    for (SegmentGene& s : mate.segments) {
        s.decode(record);
    }
    mate.body.decode(record);
    float velX = r.f32(), velY = r.f32(), posX = r.f32(), posY = r.f32();
    float spin = r.f32(), rotation = r.f32();
    int16_t segLength[80];
    for (int16_t& v : segLength) {
        v = r.i16();
    }
    uint8_t colorState[80];
    for (uint8_t& v : colorState) {
        v = r.u8();
    }
    int32_t segTarget = r.i32(), segShown = r.i32(), originX = r.i32(), originY = r.i32();
    int32_t energy = r.i32(), dying = r.i32();
    uint32_t id = r.u32(), parentId = r.u32();
    int32_t mated = r.i32(), growEnergy = r.i32(), stage = r.i32();
    uint32_t age = r.u32();

    j.raw(index ? ",\n    {" : "\n    {");
    auto field = [&](const char* name, long long v) {
        j.key(name);
        j.number(v);
        j.raw(", ");
    };
    field("record", index);
    writeDescription(j, record, parameters);
    field("id", id);
    field("parentId", parentId);
    field("age", age);
    field("energy", energy);
    field("dying", dying);
    field("mated", mated);
    field("stage", stage);
    field("growEnergy", growEnergy);
    field("segTarget", segTarget);
    field("segShown", segShown);
    j.key("origin");
    j.raw("[");
    j.number(originX);
    j.raw(", ");
    j.number(originY);
    j.raw("], ");
    j.key("position");
    j.raw("[");
    j.real(posX);
    j.raw(", ");
    j.real(posY);
    j.raw("], ");
    j.key("velocity");
    j.raw("[");
    j.real(velX);
    j.raw(", ");
    j.real(velY);
    j.raw("], ");
    j.key("spin");
    j.real(spin);
    j.raw(", ");
    j.key("rotation");
    j.real(rotation);
    j.raw(", ");
    j.key("segLength");
    j.array(segLength, 80);
    j.raw(", ");
    j.key("colorState");
    j.array(colorState, 80);
    j.raw(", ");
    j.key("ownGenome");
    writeGenome(j, own);
    j.raw(", ");
    j.key("mateGenome");
    writeGenome(j, mate);
    j.raw("}");
}

} // namespace

PopulationDump dumpPopulationFile(const std::string& path, World* parameters) {
    PopulationDump result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.error = "cannot open " + path + ": " + std::strerror(errno);
        return result;
    }
    Json j;
    j.raw("{\n  ");
    uint8_t placement[placementSize];
    if (std::fread(placement, 1, placementSize, file) == placementSize) {
        int32_t f[11];
        for (int i = 0; i < 11; ++i) {
            f[i] = static_cast<int32_t>(le32(placement + 4 * i));
        }
        j.key("placement");
        j.raw("{");
        j.key("length");
        j.number(uint32_t(f[0]));
        j.raw(", ");
        j.key("flags");
        j.number(uint32_t(f[1]));
        j.raw(", ");
        j.key("showCommand");
        j.number(uint32_t(f[2]));
        j.raw(", ");
        j.key("minPosition");
        j.array(f + 3, 2);
        j.raw(", ");
        j.key("maxPosition");
        j.array(f + 5, 2);
        j.raw(", ");
        j.key("normalPosition");
        j.array(f + 7, 4);
        j.raw("},\n  ");
    } else {
        j.key("placement");
        j.raw("null,\n  ");
    }

    uint8_t countBytes[4];
    int32_t count = 0;
    bool haveCount = std::fread(countBytes, 1, 4, file) == 4;
    if (haveCount) {
        count = static_cast<int32_t>(le32(countBytes));
    }
    j.key("count");
    if (haveCount) {
        j.number(count);
    } else {
        j.raw("null");
    }
    bool usable = haveCount && count > 0 && count < slotLimit;
    j.raw(",\n  ");
    j.key("usable");
    j.raw(usable ? "true" : "false");
    j.raw(",\n  ");
    j.key("biots");
    j.raw("[");
    std::string dropped;
    if (usable) {
        World builtIn(nullptr, nullptr);
        World& describing = parameters != nullptr ? *parameters : builtIn;
        ByteBuffer record;
        int32_t written = 0;
        for (int32_t i = 0; i < count; ++i) {
            uint8_t lengthBytes[4];
            if (std::fread(lengthBytes, 1, 4, file) != 4) {
                dropped += (dropped.empty() ? "" : ", ") + std::to_string(i);
                continue;
            }
            int32_t length = static_cast<int32_t>(le32(lengthBytes));
            long here = std::ftell(file);
            std::fseek(file, 0, SEEK_END);
            long remaining = std::ftell(file) - here;
            std::fseek(file, here, SEEK_SET);
            bool ok = false;
            if (length > remaining) {
                std::fseek(file, 0, SEEK_END);
            } else {
                ok = record.appendFromFile(file, length) && record.size == length;
            }
            if (ok) {
                writeBiot(j, record, written++, describing);
            } else {
                dropped += (dropped.empty() ? "" : ", ") + std::to_string(i);
            }
            record.clear();
        }
    }
    std::fclose(file);
    j.raw("\n  ],\n  ");
    j.key("droppedRecords");
    j.raw(("[" + dropped + "]\n}\n").c_str());
    result.ok = true;
    result.json = std::move(j.out);
    return result;
}
