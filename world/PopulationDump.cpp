#include "world/PopulationDump.h"

#include "base/ByteBuffer.h"
#include "base/JsonWriter.h"
#include "biots/Biot.h"
#include "biots/Genome.h"
#include "world/BiotDescription.h"
#include "world/PopulationFileReader.h"
#include "world/World.h"

#include <string>
#include <vector>

namespace quorvane {

namespace {

void member(JsonWriter& j, const char* name, int64_t value) {
    j.key(name);
    j.integer(value);
}

template <typename T>
void members(JsonWriter& j, const char* name, const T* values, int32_t count) {
    j.key(name);
    j.integers(values, count);
}

void writeGenome(JsonWriter& j, const Genome& g) {
    const BodyGene& b = g.body;
    j.beginObject();
    j.key("body");
    j.beginObject();
    const char* names[] = {"startState", "colorChange", "familyFight", "siblingFight",
                           "scatter",    "litter",      "symmetry",    "mirror",
                           "spare",      "sizeClass",   "species"};
    const uint8_t values[] = {b.startState, b.colorChange, b.familyFight, b.siblingFight,
                              b.scatter,    b.litter,      b.symmetry,    b.mirror,
                              b.spare,      b.sizeClass,   b.species};
    for (int i = 0; i < 11; ++i) {
        member(j, names[i], values[i]);
    }
    member(j, "heading", b.heading);
    members(j, "motorPattern", b.motorPattern, 8);
    j.endObject();
    j.key("segments");
    j.beginArray();
    for (const SegmentGene& s : g.segments) {
        j.beginObject();
        member(j, "dy", s.dy);
        member(j, "dx", s.dx);
        member(j, "motorDelay", s.motorDelay);
        member(j, "flags", s.flags);
        members(j, "colors", s.colors, 5);
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

// The description of the biot the record decodes into, as the tooltip of a paused world shows it.
void writeDescription(JsonWriter& j, ByteBuffer& record, World& parameters) {
    record.readPos = 0;
    Biot biot(&parameters);
    (void)biot.decode(record);
    const BiotDescription description = describeBiot(biot);
    j.key("description");
    j.beginArray();
    for (const std::string& line : description.lines) {
        j.string(line);
    }
    j.endArray();
}

void writePair(JsonWriter& j, const char* name, float x, float y) {
    j.key(name);
    j.beginArray();
    j.real(x);
    j.real(y);
    j.endArray();
}

// The biot as a load keeps it: its record's fields after decoding has made them safe.
void writeBiot(JsonWriter& j, ByteBuffer& record, int32_t index, World& parameters) {
    Biot biot(nullptr);
    biot.decodeFields(record);
    j.beginObject();
    member(j, "record", index);
    writeDescription(j, record, parameters);
    member(j, "id", biot.id);
    member(j, "parentId", biot.parentId);
    member(j, "age", biot.age);
    member(j, "energy", biot.energy);
    member(j, "dying", biot.dying);
    member(j, "mated", biot.mated);
    member(j, "stage", biot.stage);
    member(j, "growEnergy", biot.growEnergy);
    member(j, "segTarget", biot.segTarget);
    member(j, "segShown", biot.segShown);
    const int32_t origin[2] = {biot.originX, biot.originY};
    members(j, "origin", origin, 2);
    writePair(j, "position", biot.posX, biot.posY);
    writePair(j, "velocity", biot.velX, biot.velY);
    j.key("spin");
    j.real(biot.spin);
    j.key("rotation");
    j.real(biot.rotation);
    members(j, "segLength", biot.segLength, 80);
    members(j, "colorState", biot.colorState, 80);
    j.key("ownGenome");
    writeGenome(j, biot.ownGenome);
    j.key("mateGenome");
    writeGenome(j, biot.mateGenome);
    j.endObject();
}

void writePlacement(JsonWriter& j, const platform::window::WindowPlacement& p) {
    const int32_t minimum[2] = {p.minX, p.minY};
    const int32_t maximum[2] = {p.maxX, p.maxY};
    const int32_t normal[4] = {p.normalLeft, p.normalTop, p.normalRight, p.normalBottom};
    j.beginObject();
    member(j, "length", p.length);
    member(j, "flags", p.flags);
    member(j, "showCommand", p.showCommand);
    members(j, "minPosition", minimum, 2);
    members(j, "maxPosition", maximum, 2);
    members(j, "normalPosition", normal, 4);
    j.key("usable");
    j.boolean(placementIsUsable(p));
    j.endObject();
}

} // namespace

PopulationDump dumpPopulationFile(const std::string& path, World* parameters) {
    PopulationDump result;
    PopulationFileReader reader(path);
    if (reader.status() != platform::system::OpenStatus::Opened) {
        result.error = "cannot open " + path + ": " + reader.problem();
        return result;
    }
    JsonWriter j;
    j.beginObject(JsonWriter::Layout::Lines);
    platform::window::WindowPlacement p;
    j.key("placement");
    if (reader.readPlacement(p)) {
        writePlacement(j, p);
    } else {
        j.null();
    }

    int32_t count = 0;
    const bool haveCount = reader.readCount(count);
    j.key("count");
    if (haveCount) {
        j.integer(count);
    } else {
        j.null();
    }
    j.key("biots");
    j.beginArray(JsonWriter::Layout::Lines);
    std::vector<int32_t> dropped;
    std::vector<std::string> problems;
    int32_t kept = 0;
    ByteBuffer record;
    World builtIn(nullptr, nullptr);
    World& describing = parameters != nullptr ? *parameters : builtIn;
    for (int32_t i = 0; haveCount && count > 0 && i < reader.recordsToRead(); ++i) {
        if (const char* why = reader.readRecord(record)) {
            dropped.push_back(i);
            problems.push_back("record " + std::to_string(i) + ": " + why);
        } else {
            writeBiot(j, record, kept++, describing);
        }
        record.clear();
    }
    j.endArray();
    if (haveCount && count > PopulationFileReader::recordLimit) {
        problems.push_back("records past " + std::to_string(PopulationFileReader::recordLimit) +
                           ": not read, the world has no slots for them");
    }
    if (const long left = haveCount ? reader.bytesLeft() : 0; left > 0) {
        // Appended in place: GCC 12 at -O3 sees a false overlap (-Wrestrict) in a literal + string.
        std::string problem = std::to_string(left);
        problem += " bytes after its ";
        problem += std::to_string(count);
        problem += " records: not read (its count may be damaged)";
        problems.push_back(std::move(problem));
    }
    // A file with no record to keep is replaced by a new population when it is loaded.
    j.key("usable");
    j.boolean(kept > 0);
    members(j, "droppedRecords", dropped.data(), int32_t(dropped.size()));
    j.key("problems");
    j.beginArray();
    for (const std::string& problem : problems) {
        j.string(problem);
    }
    j.endArray();
    j.endObject();
    result.ok = true;
    result.json = j.text() + "\n";
    return result;
}

} // namespace quorvane
