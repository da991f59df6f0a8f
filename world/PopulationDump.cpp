#include "world/PopulationDump.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "biots/Genome.h"
#include "world/BiotDescription.h"
#include "world/PopulationFileReader.h"
#include "world/World.h"

#include <cmath>
#include <cstdio>

namespace {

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

// The biot as a load keeps it: its record's fields after decoding has made them safe.
void writeBiot(Json& j, ByteBuffer& record, int32_t index, World& parameters) {
    Biot biot(nullptr);
    biot.decodeFields(record);
    const Genome& own = biot.ownGenome;
    const Genome& mate = biot.mateGenome;
    const float velX = biot.velX, velY = biot.velY, posX = biot.posX, posY = biot.posY;
    const float spin = biot.spin, rotation = biot.rotation;
    const int16_t* segLength = biot.segLength;
    const uint8_t* colorState = biot.colorState;
    const int32_t segTarget = biot.segTarget, segShown = biot.segShown;
    const int32_t originX = biot.originX, originY = biot.originY;
    const int32_t energy = biot.energy, dying = biot.dying;
    const uint32_t id = biot.id, parentId = biot.parentId;
    const int32_t mated = biot.mated, growEnergy = biot.growEnergy, stage = biot.stage;
    const uint32_t age = biot.age;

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

void appendList(std::string& list, const std::string& item) {
    list += (list.empty() ? "" : ", ") + item;
}

} // namespace

PopulationDump dumpPopulationFile(const std::string& path, World* parameters) {
    PopulationDump result;
    PopulationFileReader reader(path);
    if (reader.status() != platform::system::OpenStatus::Opened) {
        result.error = "cannot open " + path + ": " + reader.problem();
        return result;
    }
    Json j;
    j.raw("{\n  ");
    platform::window::WindowPlacement p;
    j.key("placement");
    if (reader.readPlacement(p)) {
        const int32_t minimum[2] = {p.minX, p.minY};
        const int32_t maximum[2] = {p.maxX, p.maxY};
        const int32_t normal[4] = {p.normalLeft, p.normalTop, p.normalRight, p.normalBottom};
        j.raw("{");
        j.key("length");
        j.number(p.length);
        j.raw(", ");
        j.key("flags");
        j.number(p.flags);
        j.raw(", ");
        j.key("showCommand");
        j.number(p.showCommand);
        j.raw(", ");
        j.key("minPosition");
        j.array(minimum, 2);
        j.raw(", ");
        j.key("maxPosition");
        j.array(maximum, 2);
        j.raw(", ");
        j.key("normalPosition");
        j.array(normal, 4);
        j.raw(", ");
        j.key("usable");
        j.raw(placementIsUsable(p) ? "true" : "false");
        j.raw("},\n  ");
    } else {
        j.raw("null,\n  ");
    }

    int32_t count = 0;
    const bool haveCount = reader.readCount(count);
    j.key("count");
    if (haveCount) {
        j.number(count);
    } else {
        j.raw("null");
    }
    j.raw(",\n  ");
    j.key("biots");
    j.raw("[");
    std::string dropped;
    std::string reasons;
    int32_t kept = 0;
    ByteBuffer record;
    World builtIn(nullptr, nullptr);
    World& describing = parameters != nullptr ? *parameters : builtIn;
    for (int32_t i = 0; haveCount && count > 0 && i < reader.recordsToRead(); ++i) {
        if (const char* why = reader.readRecord(record)) {
            appendList(dropped, std::to_string(i));
            appendList(reasons, "\"record " + std::to_string(i) + ": " + why + "\"");
        } else {
            writeBiot(j, record, kept++, describing);
        }
        record.clear();
    }
    if (haveCount && count > PopulationFileReader::recordLimit) {
        appendList(reasons, "\"records past " + std::to_string(PopulationFileReader::recordLimit) +
                                ": not read, the world has no slots for them\"");
    }
    if (const long left = haveCount ? reader.bytesLeft() : 0; left > 0) {
        // Built up in steps: GCC 12 at -O3 takes "\"" + a temporary for an overlapping copy.
        std::string reason = "\"";
        reason += std::to_string(left);
        reason += " bytes after its " + std::to_string(count);
        reason += " records: not read (its count may be damaged)\"";
        appendList(reasons, reason);
    }
    j.raw("\n  ],\n  ");
    // A file with no record to keep is replaced by a new population when it is loaded.
    j.key("usable");
    j.raw(kept > 0 ? "true" : "false");
    j.raw(",\n  ");
    j.key("droppedRecords");
    j.raw(("[" + dropped + "],\n  ").c_str());
    j.key("problems");
    j.raw(("[" + reasons + "]\n}\n").c_str());
    result.ok = true;
    result.json = std::move(j.out);
    return result;
}
