// The per-period rows of the world's history, the ring that keeps them and their CSV form.
#include "world/PeriodSeries.h"

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "tests/common/TestWorld.h"
#include "world/BiotDescription.h"
#include "world/WorldLinks.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {

namespace {

// A biot with one arm of segments in the given colours; a negative colour marks a severed
// segment of colour -colour - 1.
Biot& addBiot(fixture::WorldFixture& f, int species, int sizeClass, int energy,
              std::initializer_list<int> colours) {
    Biot& biot = f.add();
    biot.ownGenome.body.species = static_cast<uint8_t>(species);
    biot.ownGenome.body.sizeClass = static_cast<uint8_t>(sizeClass);
    biot.energy = energy;
    int h = 0;
    for (int colour : colours) {
        biot.segColor[h] = static_cast<int16_t>(colour < 0 ? -colour - 1 : colour);
        biot.segFullLength[h] = 6;
        biot.segLength[h] = static_cast<int16_t>(colour < 0 ? -3 : 6);
        h += biot::arms;
    }
    biot.segShown = biot::segmentSlots;
    return biot;
}

TEST(PeriodSeries, ARowCountsTheLivingBiotsInTheSlots) {
    fixture::WorldFixture f;
    addBiot(f, 3, 2, 1000, {0, 0, 2});
    addBiot(f, 5, 1, 9000, {2, 2});
    addBiot(f, 19, 4, 700, {4, -3, 1}); // species 19 has the low bits of 3; the cut red is hidden
    Biot& young = addBiot(f, 4, 6, 300, {3, 0});
    young.segShown = 8; // only the first segment of each arm is unfolded
    // A gap in the slots: the biot in slot 1 has died.
    f.world.slots[1].reset();

    const PeriodRow row = measurePeriod(f.world, 1536, 7, 5);
    EXPECT_EQ(row.frame, 1536);
    EXPECT_EQ(row.births, 7);
    EXPECT_EQ(row.deaths, 5);
    EXPECT_EQ(row.population, 3);
    EXPECT_EQ(row.species, 2); // 3 (twice, once as 19) and 4
    EXPECT_FLOAT_EQ(row.meanSizeClass, 4.0f);
    EXPECT_EQ(row.energy, 1000 + 700 + 300);
    const int32_t expected[5] = {2, 1, 1, 1, 1};
    for (int colour = 0; colour < 5; ++colour) {
        EXPECT_EQ(row.segments[colour], expected[colour]) << colourName(colour);
    }

    for (std::unique_ptr<Biot>& biot : f.world.slots) {
        biot.reset();
    }
    const PeriodRow empty = measurePeriod(f.world, 2048, 0, 3);
    EXPECT_EQ(empty.population, 0);
    EXPECT_EQ(empty.species, 0);
    EXPECT_EQ(empty.meanSizeClass, 0.0f);
}

TEST(PeriodSeries, TheRingKeepsTheNewestRowsOldestFirst) {
    static PeriodSeries series; // large: not on the stack
    PeriodRow rows[PeriodSeries::ringSize + 10];
    EXPECT_EQ(series.copyRecent(rows, 10), 0);
    PeriodRow last;
    EXPECT_FALSE(series.latest(last));

    struct Collected {
        int32_t count = 0;
        int32_t lastFrame = -1;
    } collected;
    series.setSink(
        [](void* context, const PeriodRow& row) {
            auto* c = static_cast<Collected*>(context);
            c->count += 1;
            c->lastFrame = row.frame;
        },
        &collected);
    const int32_t total = PeriodSeries::ringSize + 20;
    for (int32_t k = 0; k < total; ++k) {
        PeriodRow row;
        row.frame = 512 * k;
        series.record(row);
    }
    EXPECT_EQ(collected.count, total) << "every row reaches the sink, not only the kept ones";
    EXPECT_EQ(collected.lastFrame, 512 * (total - 1));

    const int32_t n = series.copyRecent(rows, PeriodSeries::ringSize + 10);
    ASSERT_EQ(n, PeriodSeries::ringSize);
    EXPECT_EQ(rows[0].frame, 512 * 20);
    EXPECT_EQ(rows[n - 1].frame, 512 * (total - 1));
    for (int32_t k = 1; k < n; ++k) {
        ASSERT_EQ(rows[k].frame - rows[k - 1].frame, 512) << k;
    }
    ASSERT_EQ(series.copyRecent(rows, 3), 3);
    EXPECT_EQ(rows[2].frame, 512 * (total - 1));
    ASSERT_TRUE(series.latest(last));
    EXPECT_EQ(last.frame, 512 * (total - 1));
}

// Links whose crossing totals a test sets; nothing else of them is used.
class CountingLinks final : public WorldLinks {
public:
    void lock() override {}
    void unlock() override {}
    void readSettings() override {}
    bool start(platform::window::Window*, World*) override { return false; }
    [[nodiscard]] bool networkWanted() const override { return false; }
    [[nodiscard]] bool libraryLoaded() const override { return false; }
    bool updateListening() override { return true; }
    void connectAllSides() override {}
    void serviceAll() override {}
    [[nodiscard]] bool hasLiveLink() const override { return false; }
    void closeAll() override {}
    void crossingTotals(uint32_t* entered, uint32_t* exited) const override {
        std::memcpy(entered, entered_, sizeof entered_);
        std::memcpy(exited, exited_, sizeof exited_);
    }
    [[nodiscard]] int32_t biotsInTransit() const override { return inTransit_; }
    void forEachBiotInTransit(const std::function<void(const Biot&, int32_t)>&) override {}
    uint32_t entered_[4] = {};
    uint32_t exited_[4] = {};
    int32_t inTransit_ = 0;
};

TEST(PeriodSeries, TheEndOfARunClosesItsLastPeriodWithTheCrossingsSinceTheLastRow) {
    platform::window::HeadlessWindow window(300, 300, fixture::ignoreMessages);
    CountingLinks links;
    World world(&window, &links);
    std::vector<PeriodRow> rows;
    world.periodSeries.setSink(
        [](void* context, const PeriodRow& row) {
            static_cast<std::vector<PeriodRow>*>(context)->push_back(row);
        },
        &rows);

    links.entered_[0] = 2;
    links.entered_[3] = 5;
    links.exited_[1] = 1;
    world.frameCount = 700;
    world.births = 3;
    world.deaths = 1;
    // In passage: one biot on its way, one waiting to leave, one arrived and not yet placed.
    links.inTransit_ = 1;
    ASSERT_TRUE(world.topSide.departures.push(new Biot(&world)));
    ASSERT_TRUE(world.rightSide.arrivals.push(new ByteBuffer(Biot::recordSize)));
    world.closePeriod();
    world.closePeriod(); // no frame has run since: no second row
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].frame, 700);
    EXPECT_EQ(rows[0].births, 3);
    EXPECT_EQ(rows[0].deaths, 1);
    EXPECT_EQ(rows[0].inPassage, 3);
    const int32_t entered[4] = {2, 0, 0, 5};
    const int32_t exited[4] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[0].entered[i], entered[i]) << i;
        EXPECT_EQ(rows[0].exited[i], exited[i]) << i;
    }

    // A later row counts only what crossed since the one before; the run's totals count all.
    links.entered_[0] = 9;
    links.exited_[2] = 4;
    world.frameCount = 800;
    world.closePeriod();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].entered[0], 7);
    EXPECT_EQ(rows[1].entered[3], 0);
    EXPECT_EQ(rows[1].exited[1], 0);
    EXPECT_EQ(rows[1].exited[2], 4);
    uint32_t totalIn[4];
    uint32_t totalOut[4];
    world.runCrossings(totalIn, totalOut);
    EXPECT_EQ(totalIn[0], 9u);
    EXPECT_EQ(totalIn[3], 5u);
    EXPECT_EQ(totalOut[1], 1u);
    EXPECT_EQ(totalOut[2], 4u);

    // A biot taken in after the last frame's row (the world waits for its links' answers): no
    // frame has run, but the rows must still add up to the totals.
    links.entered_[1] = 1;
    world.closePeriod();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].frame, 800);
    EXPECT_EQ(rows[2].entered[1], 1);
    EXPECT_EQ(rows[2].entered[0], 0);
}

TEST(PeriodSeries, CsvRowsMatchTheHeader) {
    PeriodRow row;
    row.frame = 1024;
    row.population = 42;
    row.births = 9;
    row.deaths = 4;
    row.species = 5;
    row.meanSizeClass = 3.25f;
    row.segments[0] = 100;
    row.segments[4] = 7;
    row.energy = 5000000000LL; // more than 32 bits hold
    row.entered[0] = 3;
    row.entered[3] = 11;
    row.exited[1] = 2;
    row.exited[2] = 8;
    row.inPassage = 6;
    char text[256];
    const int32_t length = PeriodCsvWriter::format(row, text, sizeof text);
    EXPECT_STREQ(text, "1024,42,9,4,5,3.250,100,0,0,0,7,5000000000,14,10,3,0,0,11,0,2,8,0,6\n");
    EXPECT_EQ(length, int32_t(std::strlen(text)));
    // The crossings come after the columns older readers know: through all sides together,
    // then side by side in index order.
    EXPECT_STREQ(PeriodCsvWriter::header(),
                 "frame,population,births,deaths,species,mean_size_class,green,blue,red,cyan,white,"
                 "energy,entered,exited,entered_left,entered_right,entered_top,entered_bottom,"
                 "exited_left,exited_right,exited_top,exited_bottom,in_passage\n");

    char tiny[8];
    EXPECT_EQ(PeriodCsvWriter::format(row, tiny, sizeof tiny), 7) << "cut, never overrun";

    PeriodCsvWriter writer;
    EXPECT_FALSE(writer.open("/nonexistent-folder/stats.csv"));
    EXPECT_NE(writer.error().find("cannot write the statistics"), std::string::npos);
    EXPECT_FALSE(writer.isOpen());
}

} // namespace

} // namespace quorvane
