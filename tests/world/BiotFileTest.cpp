// Biot files: the bytes of the format, the records a living world's biots write, every kind of
// file that is refused whole, the export from a population file numbered as --dump numbers it,
// and a biot added to a world: its slot, its place (inside; at a drop point, moved in as needed),
// the generator left alone.
#include "world/BiotFile.h"

#include "base/ByteBuffer.h"
#include "base/RandomSource.h"
#include "biots/Biot.h"
#include "tests/support/WorldHarness.h"
#include "world/PopulationDump.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// Eight bytes of name, four of version and four of length come before it.
constexpr size_t recordAt = 16; // the record's offset in a biot file

// Shifts the bytes out lowest first, so the result does not depend on the byte order of the
// machine: 534 is 0x216 and becomes 16 02 00 00.
std::string le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

// Copies by pointer and size, since a record may hold zero bytes that would end a C string.
std::string recordOf(const Biot& biot) {
    ByteBuffer buffer(Biot::recordSize);
    biot.encode(buffer);
    return {reinterpret_cast<const char*>(buffer.data), size_t(buffer.size)};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read back at once. Binary mode keeps newline bytes as they are.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BiotFileTest : public ::testing::Test {
protected:
    // A seeded world of n biots, held before its first frame (or after `frames`).
    void start(int32_t n, uint32_t seed, int32_t frames = 0,
               const std::function<void(World&)>& adjust = {}) {
        RandomSource source; // the first construction seeds from the clock; then ours wins
        RandomSource::seed(seed);
        // ASSERT_TRUE returns from the function on failure, so start has to return void. The
        // callback sets the population and sound first and runs adjust last, which lets a test
        // override both.
        ASSERT_TRUE(harness.start(frames, 1, [&](World& w) {
            w.population = n;
            w.sound = 0;
            if (adjust) {
                adjust(w);
            }
        }));
    }
    World& world() { return harness.world(); }
    std::string file(const std::string& name) const { return harness.home().root() + "/" + name; }

    // The record of the world's first biot.
    std::string firstRecord() {
        // Takes the lock itself and gives it back on return; the tests here call it before they
        // take a guard of their own.
        const platform::threads::ScopedLock guard(world());
        for (const std::unique_ptr<Biot>& biot : world().slots) {
            if (biot != nullptr) {
                return recordOf(*biot);
            }
        }
        // With no biot in the world the text is empty, which the size check of 534 in the first
        // test would catch.
        return {};
    }

    // Every biot's record in slot order, empty slots as empty texts.
    std::vector<std::string> records() {
        const platform::threads::ScopedLock guard(world());
        std::vector<std::string> out;
        for (const std::unique_ptr<Biot>& biot : world().slots) {
            // An empty slot still adds an entry, so an index in the result is also the slot
            // number.
            out.push_back(biot != nullptr ? recordOf(*biot) : std::string());
        }
        return out;
    }

    WorldHarness harness;
};

TEST_F(BiotFileTest, AFileIsTheNameTheVersionTheLengthAndTheRecordLittleEndian) {
    start(5, 21);
    const std::string record = firstRecord();
    ASSERT_EQ(record.size(), 534u);
    const std::string path = file("one.biot");
    {
        // The guard keeps the world still while its biot is written; the inner block releases it
        // before the file is read back.
        const platform::threads::ScopedLock guard(world());
        ASSERT_EQ(writeBiotFile(path, *world().slots[0]), "");
    }
    const std::string bytes = readWholeFile(path);
    // 16 bytes of header and 534 of record.
    ASSERT_EQ(bytes.size(), 550u);
    EXPECT_EQ(bytes.substr(0, 8), "QUORBIOT");
    // The length is passed explicitly because the zero bytes would otherwise end the literal after
    // its first character.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x00\x00\x00", 4)) << "format version 1";
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x16\x02\x00\x00", 4)) << "length 534";
    EXPECT_EQ(bytes.substr(recordAt), record) << "the record as the population file holds it";

    ByteBuffer read;
    // An empty text means success; otherwise the text is the reason for refusal.
    EXPECT_EQ(readBiotFile(path, read), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), size_t(read.size)), record);
    // The buffer comes back ready for decoding from its first byte, as the export test does with
    // decodeFields.
    EXPECT_EQ(read.readPos, 0);
}

// Births, mating, ageing and withering: what a world does to its biots never makes a record that
// a biot file would call damaged.
TEST_F(BiotFileTest, EveryBiotOfALivingWorldWritesARecordThatIsAccepted) {
    start(80, 5, 3000);
    const platform::threads::ScopedLock guard(world());
    int32_t checked = 0;
    int32_t mated = 0;
    for (const std::unique_ptr<Biot>& biot : world().slots) {
        if (biot == nullptr) {
            continue;
        }
        ByteBuffer record(Biot::recordSize);
        biot->encode(record);
        const char* damage = Biot::recordDamage(record);
        // The message is put together only when the expectation fails, so damage is not null when
        // it is streamed.
        EXPECT_EQ(damage, nullptr) << "biot " << biot->id << ": " << damage;
        checked += 1;
        mated += biot->mated != 0 ? 1 : 0;
    }
    // These three bounds keep the test from passing on a world where little happened: the loop
    // must have met more than 20 biots, some of them mated, and the id counter must have gone past
    // 160, twice the starting population.
    EXPECT_GT(checked, 20);
    EXPECT_GT(world().idCounter, 2u * 80u) << "biots were born";
    EXPECT_GT(mated, 0) << "some carry a mate's genome";
}

// bytes builds the bad file from a good one, and reason is the start of the expected refusal, not
// necessarily its whole text.
struct BadFile {
    const char* name;
    std::function<std::string(const std::string& good)> bytes;
    const char* reason;
};

// The offset counts from the start of the record, so 526 is byte 542 of the file. The value
// replaces as many bytes as it has, which leaves the file at 550 bytes with a true header, so that
// the field alone is at fault.
std::string withField(std::string good, size_t offset, const std::string& value) {
    good.replace(recordAt + offset, value.size(), value);
    return good;
}

TEST_F(BiotFileTest, AFileThatHoldsNoSoundBiotIsRefusedWhole) {
    start(3, 8);
    const std::string path = file("sound.biot");
    {
        const platform::threads::ScopedLock guard(world());
        ASSERT_EQ(writeBiotFile(path, *world().slots[0]), "");
    }
    const std::string good = readWholeFile(path);
    // Name and version without the length, so that a case can put its own length after them.
    const std::string header = good.substr(0, 12);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nanBytes(4, '\0');
    std::memcpy(nanBytes.data(), &nan, 4);

    // The cases follow the file from its name to its record's fields. In the 533 case length and
    // bytes agree, so the size itself is what is refused. The 600 case is refused for its length
    // although the file is also too short, so the length is judged first. Four FF bytes are
    // reported as -1, so it is read as signed. The population case keeps the length and record of
    // the good file behind a different start.
    const BadFile cases[] = {
        {"empty", [](const std::string&) { return std::string(); }, "is empty"},
        {"a text", [](const std::string&) { return std::string("Quorvane world notes\n"); },
         "is not a biot file (a biot file begins with \"QUORBIOT\")"},
        {"a population file",
         [](const std::string& g) { return std::string(44, '\0') + le32(1) + g.substr(12); },
         "is not a biot file"},
        {"cut in its name", [](const std::string& g) { return g.substr(0, 5); },
         "is cut short: it ends in its header"},
        {"cut in its version", [](const std::string& g) { return g.substr(0, 10); },
         "is cut short: it ends in its header"},
        {"cut before its record", [](const std::string& g) { return g.substr(0, 14); },
         "is cut short: it ends before its record"},
        {"cut in its record", [](const std::string& g) { return g.substr(0, 16 + 300); },
         "is cut short: its record has 300 of its 534 bytes"},
        {"a later version",
         [&](const std::string& g) { return g.substr(0, 8) + le32(2) + g.substr(12); },
         "is a biot file of format version 2, and this program reads version 1"},
        {"a record of 533 bytes",
         [&](const std::string& g) { return header + le32(533) + g.substr(16, 533); },
         "has a record of length 533, not 534"},
        {"a record longer than the file",
         [&](const std::string& g) { return header + le32(600) + g.substr(16); },
         "has a record of length 600, not 534"},
        {"a negative length",
         [&](const std::string& g) { return header + le32(uint32_t(-1)) + g.substr(16); },
         "has a record of length -1, not 534"},
        {"bytes after the record", [](const std::string& g) { return g + "\n"; },
         "is longer than a biot file: 1 byte follows its record"},
        {"a stage beyond the smallest",
         [](const std::string& g) { return withField(g, 526, le32(21)); },
         "holds a damaged record: stage is outside what a living biot has"},
        {"too many segments", [](const std::string& g) { return withField(g, 486, le32(100)); },
         "holds a damaged record: segTarget"},
        {"a colour state past white",
         [](const std::string& g) { return withField(g, 406 + 3, std::string(1, char(7))); },
         "holds a damaged record: colorState"},
        {"a position that is no number",
         [&](const std::string& g) { return withField(g, 230, nanBytes); },
         "holds a damaged record: posX"},
        {"the free contact mark as its id",
         [](const std::string& g) { return withField(g, 510, le32(0xFFFFFFFF)); },
         "holds a damaged record: id"},
    };
    for (const BadFile& bad : cases) {
        const std::string target = file("bad.biot");
        writeBytes(target, bad.bytes(good));
        ByteBuffer record;
        const std::string reason = readBiotFile(target, record);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the expected reason.
        EXPECT_EQ(reason.rfind(bad.reason, 0), 0u) << bad.name << ": " << reason;
        // A refused file must leave the caller's buffer empty, so no half-read record can reach a
        // world.
        EXPECT_EQ(record.size, 0) << bad.name << ": nothing to add";
    }

    const std::string folder = file("a folder.biot");
    fs::create_directory(folder);
    std::vector<std::string> notFiles = {folder};
#if !defined(_WIN32)
    const std::string fifo = file("a fifo.biot");
    // Opening a FIFO to read normally waits for a writer, and there is none here, so a reader that
    // opened it first would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    notFiles.push_back(fifo);
#endif
    for (const std::string& target : notFiles) {
        ByteBuffer record;
        EXPECT_EQ(readBiotFile(target, record),
                  "is not a regular file (a folder, a FIFO or a device is never read)")
            << target;
    }
    ByteBuffer record;
    EXPECT_EQ(readBiotFile(file("nothing.biot"), record), "does not exist");
}

TEST_F(BiotFileTest, ExportNumbersTheRecordsAsDumpDoesAndWritesThemAsALoadKeepsThem) {
    start(3, 13);
    const std::vector<std::string> all = records();
    ASSERT_FALSE(all[2].empty());
    // Record 1 is dropped by a load (its length); record 2's stage is made safe by it.
    std::string damaged = all[2];
    // Offset 526 holds the stage. Zero is below what the size class allows, and a load raises it
    // instead of dropping the record.
    damaged.replace(526, 4, le32(0));
    const std::string population = file("population.dat");
    // 44 bytes, the count of 3, then a length before each record. The second has length 533 and
    // exactly 533 bytes, so a reader can step over it and still find the third.
    writeBytes(population, std::string(44, '\0') + le32(3) + le32(534) + all[0] + le32(533) +
                               all[1].substr(0, 533) + le32(534) + damaged);

    const std::string out = file("exported.biot");
    // With the file's second record dropped, number 1 is its third.
    BiotExport done = exportBiotFromPopulation(population, 1, out);
    ASSERT_EQ(done.result, BiotExport::Result::Written) << done.problem;
    const PopulationDump dump = dumpPopulationFile(population);
    ASSERT_TRUE(dump.ok);
    // Reads the two low bytes of the id at offset 510, lowest first, which is enough for ids below
    // 65536.
    const std::string id =
        std::to_string(uint32_t(uint8_t(damaged[510])) | uint32_t(uint8_t(damaged[511])) << 8);
    EXPECT_NE(dump.json.find("\"record\": 1, \"description\": [\"Biot " + id), std::string::npos)
        << "--dump's record 1 is the file's third";
    ByteBuffer record;
    ASSERT_EQ(readBiotFile(out, record), "") << "a load's safe values make a sound record";
    Biot loaded(nullptr);
    loaded.decodeFields(record);
    // The stage went in as 0, so this holds only if the export wrote the corrected value; the next
    // check shows that the 526 bytes before the stage stayed as they were.
    EXPECT_GE(loaded.stage, int32_t(loaded.ownGenome.body.sizeClass));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data), 526), damaged.substr(0, 526));

    ASSERT_EQ(exportBiotFromPopulation(population, 0, out).result, BiotExport::Result::Written);
    EXPECT_EQ(readWholeFile(out).substr(recordAt), all[0]) << "a sound record, byte for byte";

    // Two records survive the load, so 2 is the first number past the end.
    done = exportBiotFromPopulation(population, 2, out);
    EXPECT_EQ(done.result, BiotExport::Result::NoSuchRecord);
    EXPECT_EQ(done.problem, "the population file " + population +
                                " has no record 2: its records are numbered 0 to 1, as --dump "
                                "numbers them");
    done = exportBiotFromPopulation(file("none.dat"), 0, out);
    EXPECT_EQ(done.result, BiotExport::Result::PopulationUnreadable);
    EXPECT_EQ(done.problem,
              "cannot read the population file " + file("none.dat") + ": it does not exist");
    // A folder at the target path makes the writing fail after the population has been read and
    // the record found.
    fs::create_directory(file("in the way.biot"));
    done = exportBiotFromPopulation(population, 0, file("in the way.biot"));
    EXPECT_EQ(done.result, BiotExport::Result::NotWritten);
    EXPECT_NE(done.problem.find("in the way.biot: not a regular file"), std::string::npos)
        << done.problem;
}

TEST_F(BiotFileTest, AnAddedBiotTakesTheFirstFreeSlotInsideTheWorldAndDrawsNothing) {
    start(10, 3);
    const std::string record = firstRecord();
    World& w = world();
    const platform::threads::ScopedLock guard(w);
    w.slots[4].reset();
    // The slot was emptied by hand, so the count has to follow by hand: 10 becomes 9, and the
    // added biot brings it back to 10.
    w.biotCount -= 1;

    ByteBuffer buffer(Biot::recordSize);
    buffer.append(record.data(), int32_t(record.size()));
    const uint64_t draws = RandomSource::drawsSinceSeed();
    // Without a point the biot keeps the place in its record.
    Biot* added = addBiotFromRecord(w, buffer);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(RandomSource::drawsSinceSeed(), draws) << "adding draws nothing";
    EXPECT_EQ(w.slots[4].get(), added) << "the first free slot";
    EXPECT_EQ(w.biotCount, 10);
    // The id is the same as well, so the added biot and the one it was copied from now share it.
    EXPECT_EQ(recordOf(*added), record) << "its own place, identity and family ties";

    // Dropped at a point: centred there, then moved inside as a resize moves it.
    struct Drop {
        Point at;
        std::function<bool(const Biot&)> where;
        const char* what;
    };
    // Valid coordinates run from 0 to W - 1 and H - 1, which is why the edge cases below expect
    // those values.
    const int32_t W = w.right;
    const int32_t H = w.bottom;
    // The centre is compared after integer division, so a box with an odd sum of edges passes too:
    // 312 and 329 add up to 641, and half of that is 320.
    const Drop drops[] = {
        {{320, 240},
         [](const Biot& b) {
             return (b.left + b.right) / 2 == 320 && (b.top + b.bottom) / 2 == 240;
         },
         "its box centred on the point"},
        {{W - 1, H / 2},
         [&](const Biot& b) { return b.right == W - 1; },
         "past the right edge: one unit inside it"},
        {{W / 2, H + 500},
         [&](const Biot& b) { return b.bottom == H - 1; },
         "below the world: one unit above its bottom"},
        {{-40, -40},
         [](const Biot& b) { return b.left == 0 && b.top == 0; },
         "beyond the top left corner: on it"},
    };
    for (const Drop& drop : drops) {
        // A new buffer for each drop, so that nothing an earlier call did to a read position can
        // matter.
        ByteBuffer again(Biot::recordSize);
        again.append(record.data(), int32_t(record.size()));
        Biot* biot = addBiotFromRecord(w, again, &drop.at);
        ASSERT_NE(biot, nullptr) << drop.what;
        EXPECT_TRUE(drop.where(*biot)) << drop.what << ": " << biot->left << ".." << biot->right
                                       << " x " << biot->top << ".." << biot->bottom;
        EXPECT_TRUE(biot->left >= 0 && biot->right < W && biot->top >= 0 && biot->bottom < H)
            << drop.what << ": wholly inside";
        // A moving biot is erased at its drawn place, so a stale value here would wipe the wrong
        // part of the screen.
        EXPECT_EQ(biot->drawnLeft, biot->left) << "drawn where it is";
        EXPECT_NE(biot->image, nullptr);
    }
    // Checked before the world is filled up, so the fillers made below do not count.
    EXPECT_EQ(RandomSource::drawsSinceSeed(), draws);

    // A full world takes none and changes nothing.
    while (freeSlots(w) > 0) {
        // The slots hold their biots by unique_ptr, so the test does not delete a filler once
        // addBiot has answered 1.
        Biot* filler = new Biot(&w);
        ASSERT_EQ(w.addBiot(filler), 1);
    }
    const int32_t count = w.biotCount;
    EXPECT_EQ(addBiotFromRecord(w, buffer), nullptr);
    EXPECT_EQ(w.biotCount, count);
}

} // namespace

} // namespace quorvane
