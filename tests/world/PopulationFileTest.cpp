#include "biots/Biot.h"
#include "tests/support/WorldHarness.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

int32_t int32At(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return static_cast<int32_t>(v);
}

std::string int32Bytes(int32_t value) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

uint32_t idOfRecord(const std::string& bytes, size_t recordOffset) {
    return static_cast<uint32_t>(int32At(bytes, recordOffset + 510));
}

class PopulationFileTest : public ::testing::Test {
protected:
    // Starts a new world of n biots held before its first frame.
    void startNew(int32_t n) {
        ASSERT_TRUE(harness.start(0, 1, [n](World& w) { w.population = n; }));
    }
    // Starts a world from the population file, held before its first frame.
    void startFromFile(int32_t population = 20) {
        ASSERT_TRUE(harness.start(0, 0, [population](World& w) { w.population = population; }));
    }
    std::string path() { return harness.world().populationPath; }

    WorldHarness harness;
};

TEST_F(PopulationFileTest, SaveWritesLiveBiotsInSlotOrderAndLoadPacksThem) {
    startNew(40);
    World& world = harness.world();
    world.lock();
    for (int32_t i = 0; i < 3; ++i) { // slots 0..36 and 100..102
        world.slots[100 + i] = world.slots[37 + i];
        world.slots[37 + i] = nullptr;
    }
    world.highWater = 103;
    uint32_t ids[40];
    int32_t n = 0;
    for (Biot* biot : world.slots) {
        if (biot != nullptr) {
            ids[n++] = biot->id;
        }
    }
    world.unlock();
    ASSERT_EQ(n, 40);
    world.save();

    std::string bytes = readWholeFile(path());
    ASSERT_EQ(bytes.size(), 44u + 4u + 40u * (4u + 534u));
    EXPECT_EQ(int32At(bytes, 0), 44); // the placement record's length field
    EXPECT_EQ(int32At(bytes, 44), 40);
    for (int32_t i = 0; i < 40; ++i) {
        size_t at = 48 + size_t(i) * 538;
        EXPECT_EQ(int32At(bytes, at), 534);
        EXPECT_EQ(idOfRecord(bytes, at + 4), ids[i]) << "record " << i;
    }

    harness.stop();
    startFromFile();
    World& loaded = harness.world();
    EXPECT_EQ(loaded.highWater, 40);
    EXPECT_EQ(int32_t(loaded.biotCount), 40);
    EXPECT_EQ(int32_t(loaded.startNew), 1);
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_NE(loaded.slots[i], nullptr);
        EXPECT_EQ(loaded.slots[i]->id, ids[i]);
    }
    EXPECT_EQ(loaded.slots[40], nullptr);
}

TEST_F(PopulationFileTest, DamagedFilesFallBackAsTheLoaderSays) {
    startNew(2);
    harness.world().save();
    const std::string file = path();
    const std::string good = readWholeFile(file);
    const std::string placement = good.substr(0, 44);
    const std::string record = good.substr(48, 538); // length and 534 bytes
    harness.stop();

    struct Case {
        const char* name;
        std::string bytes;
        int32_t biotCount;
        int32_t highWater;
    };
    const Case cases[] = {
        {"only the placement", placement, 20, 20},
        {"count 500", placement + int32Bytes(500) + record, 20, 20},
        {"count 0", placement + int32Bytes(0), 20, 20},
        {"negative count", placement + int32Bytes(-3) + record, 20, 20},
        {"second record cut short",
         placement + int32Bytes(3) + record + int32Bytes(534) + std::string(100, '\x01'), 1, 3},
        {"negative length", placement + int32Bytes(2) + int32Bytes(-1) + record, 1, 2},
        {"length past the end", placement + int32Bytes(2) + int32Bytes(1 << 30) + record, 20, 20},
        {"empty file", std::string(), 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(file, c.bytes);
        startFromFile();
        EXPECT_EQ(int32_t(harness.world().biotCount), c.biotCount);
        EXPECT_EQ(harness.world().highWater, c.highWater);
        EXPECT_EQ(int32_t(harness.world().startNew), 1);
        harness.stop();
    }
}

TEST_F(PopulationFileTest, NoFileGivesANewPopulation) {
    std::filesystem::remove(harness.home().root() + "/data/quorvane/quor31.dat");
    startFromFile(7);
    EXPECT_EQ(int32_t(harness.world().biotCount), 7);
    EXPECT_EQ(int32_t(harness.world().startNew), 1);
}

TEST_F(PopulationFileTest, NothingIsWrittenWithoutBiotsOrInThePreview) {
    startNew(3);
    World& world = harness.world();
    world.preview = 1;
    world.save();
    EXPECT_FALSE(std::filesystem::exists(path()));
    world.preview = 0;
    world.lock();
    int32_t live = world.biotCount;
    world.biotCount = 0;
    world.unlock();
    world.save();
    EXPECT_FALSE(std::filesystem::exists(path()));
    world.biotCount = live;
    world.save();
    EXPECT_TRUE(std::filesystem::exists(path()));
}

} // namespace
