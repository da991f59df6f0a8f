#include "biots/Biot.h"
#include "tests/support/NormalUser.h"
#include "tests/support/WorldHarness.h"
#include "world/PopulationFileReader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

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
        world.slots[100 + i] = std::move(world.slots[37 + i]);
    }
    world.highWater = 103;
    uint32_t ids[40];
    int32_t n = 0;
    for (const std::unique_ptr<Biot>& biot : world.slots) {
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
        {"count 500 with one record", placement + int32Bytes(500) + record, 1, 500},
        {"count past the slots", placement + int32Bytes(1 << 30) + record + record, 2, 500},
        {"count 0", placement + int32Bytes(0), 20, 20},
        {"negative count", placement + int32Bytes(-3) + record, 20, 20},
        {"second record cut short",
         placement + int32Bytes(3) + record + int32Bytes(534) + std::string(100, '\x01'), 1, 3},
        {"negative length", placement + int32Bytes(2) + int32Bytes(-1) + record, 1, 2},
        {"length past the end", placement + int32Bytes(2) + int32Bytes(1 << 30) + record, 20, 20},
        {"a record of another length is skipped whole",
         placement + int32Bytes(3) + record + int32Bytes(600) + std::string(600, '\x7f') + record,
         2, 3},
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
    std::unique_ptr<Biot> kept[World::slotCount];
    std::swap(kept, world.slots);
    const int32_t live = world.biotCount;
    world.biotCount = 0;
    world.unlock();
    world.save();
    EXPECT_FALSE(std::filesystem::exists(path()));
    world.lock();
    std::swap(kept, world.slots);
    world.biotCount = live;
    world.unlock();
    world.save();
    EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(PopulationFileTest, AFullWorldOf500IsKept) {
    startNew(500);
    ASSERT_EQ(int32_t(harness.world().biotCount), 500);
    ASSERT_TRUE(harness.world().save().written);
    harness.stop();
    startFromFile();
    EXPECT_EQ(int32_t(harness.world().biotCount), 500);
    EXPECT_EQ(harness.world().highWater, 500);
    EXPECT_FALSE(harness.world().keepAsideBeforeSave);
}

TEST_F(PopulationFileTest, ARecordAfterAWrongLengthIsNeverDecodedShifted) {
    startNew(3);
    ASSERT_TRUE(harness.world().save().written);
    std::string bytes = readWholeFile(path());
    const uint32_t thirdId = idOfRecord(bytes, 48 + 2 * 538);
    // The second record claims 530 bytes: skipping 530 lands inside it, so nothing after it
    // lines up; its length says 534 was meant for the third, which must not be decoded shifted.
    bytes.replace(48 + 538, 4, int32Bytes(530));
    writeWholeFile(path(), bytes);
    harness.stop();
    startFromFile();
    World& world = harness.world();
    EXPECT_NE(world.slots[0], nullptr);
    EXPECT_EQ(world.slots[1], nullptr);
    if (world.slots[2] != nullptr) {
        EXPECT_NE(world.slots[2]->id, thirdId + 0u) << "no record is read from a shifted place";
    }
    EXPECT_TRUE(world.keepAsideBeforeSave);
}

// A file that loaded only in part is copied aside once, before the first save replaces it.
TEST_F(PopulationFileTest, APartlyReadFileIsKeptAsideOnceBeforeItIsReplaced) {
    startNew(2);
    harness.world().save();
    std::string damaged = readWholeFile(path());
    damaged.resize(damaged.size() - 10);
    writeWholeFile(path(), damaged);
    harness.stop();

    startFromFile();
    World& world = harness.world();
    EXPECT_EQ(int32_t(world.biotCount), 1);
    EXPECT_FALSE(world.loadProblem.empty());
    const World::SaveReport first = world.save();
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.keptAside, path() + ".bad");
    EXPECT_EQ(readWholeFile(path() + ".bad"), damaged);
    EXPECT_NE(readWholeFile(path()), damaged);
    writeWholeFile(path() + ".bad", "the user's own copy");
    const World::SaveReport second = world.save();
    EXPECT_TRUE(second.written);
    EXPECT_TRUE(second.keptAside.empty());
    EXPECT_EQ(readWholeFile(path() + ".bad"), "the user's own copy");
}

// A count damaged to fewer than the records that follow it: what comes after the counted
// records is the rest of the population, so the load is a partial one and the file is kept
// aside before a save could drop it.
TEST_F(PopulationFileTest, BytesAfterTheCountedRecordsMakeAPartialLoadKeptAside) {
    startNew(6);
    ASSERT_TRUE(harness.world().save().written);
    const std::string file = path();
    const std::string whole = readWholeFile(file);
    harness.stop();
    for (const int32_t count : {2, 1}) {
        SCOPED_TRACE(count);
        std::string damaged = whole;
        damaged.replace(44, 4, int32Bytes(count));
        writeWholeFile(file, damaged);
        std::filesystem::remove(file + ".bad");
        startFromFile();
        World& world = harness.world();
        EXPECT_EQ(int32_t(world.biotCount), count);
        EXPECT_TRUE(world.keepAsideBeforeSave);
        EXPECT_NE(world.loadProblem.find("bytes after its " + std::to_string(count)),
                  std::string::npos)
            << world.loadProblem;
        const World::SaveReport report = world.save();
        EXPECT_TRUE(report.written);
        EXPECT_EQ(report.keptAside, file + ".bad");
        EXPECT_TRUE(readWholeFile(file + ".bad") == damaged)
            << "the kept file is not the damaged one";
        harness.stop();
    }
}

// One hack per monitor: two worlds load the same damaged file. The first keeps it aside and
// saves; the second must not put the first one's good save in place of the kept file.
TEST_F(PopulationFileTest, TwoWorldsLoadingOneDamagedFileKeepItAsideOnce) {
    startNew(4);
    ASSERT_TRUE(harness.world().save().written);
    const std::string file = path();
    std::string damaged = readWholeFile(file);
    damaged.resize(damaged.size() - 10);
    writeWholeFile(file, damaged);
    harness.stop();

    startFromFile();
    WorldHarness second;
    ASSERT_TRUE(second.start(0, 0, [&](World& w) { w.populationPath = file; }));
    ASSERT_TRUE(harness.world().keepAsideBeforeSave);
    ASSERT_TRUE(second.world().keepAsideBeforeSave);

    const World::SaveReport first = harness.world().save();
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.keptAside, file + ".bad");
    const World::SaveReport other = second.world().save();
    EXPECT_TRUE(other.written);
    EXPECT_TRUE(other.keptAside.empty()) << other.keptAside;
    EXPECT_TRUE(readWholeFile(file + ".bad") == damaged) << "the first world's save was kept";
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "quor31.dat" || name == "quor31.dat.bad") << name;
    }
}

// Keeping a file aside moves no byte: the kept file is the damaged one itself, so a large (here
// sparse) file costs neither the time nor the disk a copy would.
TEST_F(PopulationFileTest, KeepingAFileAsideCopiesNothing) {
    startNew(2);
    const std::string file = path();
    harness.stop();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    writeWholeFile(file, "");
    std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    startFromFile();
    ASSERT_TRUE(harness.world().keepAsideBeforeSave);
    const World::SaveReport report = harness.world().save();
    EXPECT_TRUE(report.written) << report.problem;
    struct stat kept {};
    ASSERT_EQ(stat((file + ".bad").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the damaged file was copied, not kept";
    EXPECT_EQ(kept.st_size, off_t{1} << 30);
    EXPECT_LT(kept.st_blocks * 512, 1 << 20) << "the kept file takes real disk";
}

// A population saved by a bigger world is brought inside a smaller one when it loads, as a
// resize brings its biots inside.
TEST_F(PopulationFileTest, ABiggerWorldsPopulationIsBroughtInsideASmallerWorld) {
    // Every world of this test uses the file of this fixture's home.
    const std::string file = harness.home().root() + "/data/quorvane/quor31.dat";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    {
        WorldHarness big(1600, 1200);
        ASSERT_TRUE(big.start(0, 1, [&](World& w) {
            w.population = 300;
            w.populationPath = file;
        }));
        ASSERT_TRUE(big.world().save().written);
    }
    WorldHarness small(300, 200);
    ASSERT_TRUE(small.start(0, 0, [&](World& w) { w.populationPath = file; }));
    World& world = small.world();
    ASSERT_EQ(int32_t(world.biotCount), 300);
    int32_t outside = 0;
    for (const std::unique_ptr<Biot>& biot : world.slots) {
        if (biot == nullptr) {
            continue;
        }
        const bool across = biot->right - biot->left >= world.right - world.left
                                ? biot->left == world.left
                                : biot->left >= world.left && biot->right < world.right;
        const bool down = biot->bottom - biot->top >= world.bottom - world.top
                              ? biot->top == world.top
                              : biot->top >= world.top && biot->bottom < world.bottom;
        outside += across && down ? 0 : 1;
    }
    EXPECT_EQ(outside, 0) << "of 300 biots loaded into 300x200";
}

// A save keeps the mode the user gave the file: a private file stays private.
TEST_F(PopulationFileTest, ASaveKeepsTheFilesMode) {
    RUN_AS_NORMAL_USER();
    startNew(2);
    ASSERT_TRUE(harness.world().save().written);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
        ASSERT_EQ(chmod(path().c_str(), mode), 0);
        ASSERT_TRUE(harness.world().save().written);
        struct stat status {};
        ASSERT_EQ(stat(path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
    }
}

// Root running with a user's home (sudo keeps HOME) writes that user's files: they stay the
// user's, and so does what root makes in the user's folders, so the user can go on using them.
TEST_F(PopulationFileTest, RootSavingInAUsersFolderLeavesTheFilesTheirs) {
    if (std::string why; !makeNormalUser(why)) {
        GTEST_SKIP() << untested(why);
    }
    startNew(2);
    const std::string folder = std::filesystem::path(path()).parent_path().string();
    const std::string data = std::filesystem::path(folder).parent_path().string();
    harness.stop();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    ASSERT_EQ(std::system(("chown quortest: '" + data + "'").c_str()), 0);
    struct stat user {};
    ASSERT_EQ(stat(data.c_str(), &user), 0);

    startNew(2); // the first save makes the folder and the file
    const std::string file = path();
    ASSERT_TRUE(harness.world().save().written);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(harness.world().save().written); // and this one replaces the user's file
    for (const std::string& made : {folder, file}) {
        struct stat status {};
        ASSERT_EQ(stat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, user.st_uid) << made;
        EXPECT_EQ(status.st_gid, user.st_gid) << made;
    }
    ASSERT_EQ(chmod(harness.home().root().c_str(), 0755), 0); // the user may reach their folder
    EXPECT_EQ(std::system(("runuser -u quortest -- test -r '" + file + "' -a -w '" + file +
                           "' -a -w '" + folder + "'")
                              .c_str()),
              0)
        << "the user cannot use their own population file";
}

// Something other than a regular file at the path: the load neither blocks nor reads it, and no
// save replaces it.
TEST_F(PopulationFileTest, AFifoADeviceOrAFolderIsRefusedAtOnceAndNeverReplaced) {
    startNew(2);
    const std::string file = path();
    harness.stop();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    struct Case {
        const char* name;
        void (*make)(const std::string&);
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a link to a device",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make(file);
        startFromFile(6);
        World& world = harness.world();
        EXPECT_EQ(int32_t(world.biotCount), 6);
        EXPECT_FALSE(world.loadProblem.empty());
        const World::SaveReport report = world.save();
        EXPECT_FALSE(report.written);
        EXPECT_NE(report.problem.find("not a regular file"), std::string::npos) << report.problem;
        harness.stop();
        EXPECT_FALSE(std::filesystem::is_regular_file(file));
    }
}

TEST_F(PopulationFileTest, ALinkedFileIsWrittenThroughItsLink) {
    startNew(2);
    const std::string file = path();
    const std::string real = harness.home().root() + "/elsewhere.dat";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    writeWholeFile(real, "");
    std::filesystem::create_symlink("../../elsewhere.dat", file);
    ASSERT_TRUE(harness.world().save().written);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readWholeFile(real).size(), 44u + 4u + 2u * 538u);
}

TEST_F(PopulationFileTest, ASaveClearsWhatAKilledSaveLeftBehind) {
    startNew(2);
    const std::string folder = std::filesystem::path(path()).parent_path().string();
    std::filesystem::create_directories(folder);
    // Process 99999999 cannot exist (the kernel's numbers stop far below); process 1 runs.
    const std::string killed = folder + "/.quor31.dat.99999999.Ab12Cd";
    const std::string running = folder + "/.quor31.dat.1.Ef34Gh";
    // A writer killed while it kept a damaged file aside, in the days that copied it.
    const std::string keeping = folder + "/.quor31.dat.bad.99999999.Ij78Kl";
    writeWholeFile(keeping, "half a copy");
    writeWholeFile(killed, "half a save");
    writeWholeFile(running, "a save going on");
    ASSERT_TRUE(harness.world().save().written);
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_FALSE(std::filesystem::exists(keeping));
    EXPECT_TRUE(std::filesystem::exists(running));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "the population file and the running writer's file";
}

// Root may read and write any file: these run as a normal user.
TEST_F(PopulationFileTest, AFileThatCannotBeReadOrWrittenIsNeverReplaced) {
    RUN_AS_NORMAL_USER();
    startNew(2);
    harness.world().save();
    const std::string file = path();
    const std::string saved = readWholeFile(file);
    harness.stop();
    struct Case {
        const char* name;
        mode_t mode;
        int32_t loaded; // biots a load of 20 ends with
        const char* problem;
    };
    const Case cases[] = {
        {"read-only", 0444, 2, "not writable"},
        {"unreadable", 0200, 20, "cannot be read"},
        {"no rights at all", 0000, 20, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        startFromFile();
        World& world = harness.world();
        EXPECT_EQ(int32_t(world.biotCount), c.loaded);
        const World::SaveReport report = world.save();
        EXPECT_FALSE(report.written);
        EXPECT_NE(report.problem.find(c.problem), std::string::npos) << report.problem;
        harness.stop();
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(readWholeFile(file), saved);
    }
}

TEST(PopulationFilePlacement, APlacementTooSmallForAWindowIsRefused) {
    struct Case {
        int32_t width;
        int32_t height;
        bool usable;
    };
    const Case cases[] = {
        {1, 1, false},     {0, 480, false},  {31, 480, false}, {640, 31, false}, {150, 150, false},
        {199, 199, false}, {150, 300, true}, {200, 40, true},  {640, 480, true}, {-640, 480, false},
    };
    for (const Case& c : cases) {
        platform::window::WindowPlacement p;
        p.normalLeft = 100;
        p.normalTop = 50;
        p.normalRight = 100 + c.width;
        p.normalBottom = 50 + c.height;
        EXPECT_EQ(placementIsUsable(p), c.usable) << c.width << "x" << c.height;
    }
}

} // namespace

} // namespace quorvane
