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

namespace {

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
        j.key(names[i]);
        j.integer(values[i]);
    }
    j.key("heading");
    j.integer(b.heading);
    j.key("motorPattern");
    j.integers(b.motorPattern, 8);
    j.endObject();
    j.key("segments");
    j.beginArray();
    for (const SegmentGene& s : g.segments) {
        j.beginObject();
        j.key("dy");
        j.integer(s.dy);
        j.key("dx");
        j.integer(s.dx);
        j.key("motorDelay");
        j.integer(s.motorDelay);
        j.key("flags");
        j.integer(s.flags);
        j.key("colors");
        j.integers(s.colors, 5);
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
    auto field = [&](const char* name, int64_t v) {
        j.key(name);
        j.integer(v);
    };
    field("record", index);
    writeDescription(j, record, parameters);
    field("id", biot.id);
    field("parentId", biot.parentId);
    field("age", biot.age);
    field("energy", biot.energy);
    field("dying", biot.dying);
    field("mated", biot.mated);
    field("stage", biot.stage);
    field("growEnergy", biot.growEnergy);
    field("segTarget", biot.segTarget);
    field("segShown", biot.segShown);
    const int32_t origin[2] = {biot.originX, biot.originY};
    j.key("origin");
    j.integers(origin, 2);
    writePair(j, "position", biot.posX, biot.posY);
    writePair(j, "velocity", biot.velX, biot.velY);
    j.key("spin");
    j.real(biot.spin);
    j.key("rotation");
    j.real(biot.rotation);
    j.key("segLength");
    j.integers(biot.segLength, 80);
    j.key("colorState");
    j.integers(biot.colorState, 80);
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
    j.key("length");
    j.integer(p.length);
    j.key("flags");
    j.integer(p.flags);
    j.key("showCommand");
    j.integer(p.showCommand);
    j.key("minPosition");
    j.integers(minimum, 2);
    j.key("maxPosition");
    j.integers(maximum, 2);
    j.key("normalPosition");
    j.integers(normal, 4);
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
    j.key("droppedRecords");
    j.integers(dropped.data(), int32_t(dropped.size()));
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
