// The World Status dialog's chart of the run, through the headless dialog backend.

#include "links/StatusChart.h"

#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "platform/dialog/HeadlessDialog.h"
#include "tests/links/LinkTestSupport.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace quorvane {

namespace {

using platform::dialog::HeadlessDialog;
using platform::dialog::HeadlessDialogBackend;

constexpr int32_t statusDialog = 134;
constexpr uint32_t refreshTimer = 275;

TEST(StatusChart, FollowsTheWorldsSeriesOnEveryRefresh) {
    TemporaryHome home;
    auto owned = std::make_unique<HeadlessDialogBackend>();
    HeadlessDialogBackend* dialogs = owned.get();
    auto previous = platform::dialog::installDialogBackend(std::move(owned));
    LinkManager links;
    linktest::LinkedWorld world(400, 300);

    dialogs->whenOpened(statusDialog, [&](HeadlessDialog& d) {
        const platform::dialog::ChartData* chart = d.chartData(statuschart::chartControl);
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(chart->x.empty());
        EXPECT_FALSE(chart->emptyText.empty());
        EXPECT_EQ(d.getItemText(statuschart::speciesText), "");

        // Two periods end while the dialog is open; the next tick shows them.
        PeriodRow row;
        row.population = 20;
        row.species = 9;
        row.meanSizeClass = 3.5f;
        world.world.periodSeries.record(row);
        row.frame = 512;
        row.population = 23;
        row.births = 5;
        row.deaths = 2;
        row.species = 8;
        row.meanSizeClass = 3.25f;
        world.world.periodSeries.record(row);
        ASSERT_TRUE(d.fireTimer(refreshTimer));

        chart = d.chartData(statuschart::chartControl);
        ASSERT_EQ(chart->x, (std::vector<double>{0, 512}));
        ASSERT_EQ(chart->lines.size(), 3u);
        EXPECT_EQ(chart->lines[0].label, "Population");
        EXPECT_EQ(chart->lines[0].values, (std::vector<double>{20, 23}));
        EXPECT_EQ(chart->lines[1].label, "Births");
        EXPECT_EQ(chart->lines[1].values, (std::vector<double>{0, 5}));
        EXPECT_EQ(chart->lines[2].label, "Deaths");
        EXPECT_EQ(chart->lines[2].values, (std::vector<double>{0, 2}));
        EXPECT_EQ(d.getItemText(statuschart::speciesText), "8");
        EXPECT_EQ(d.getItemText(statuschart::sizeClassText), "3.25");

        // Under "Your World", above the four sides, which keep their places among themselves.
        const platform::dialog::DialogTemplate& t = d.dialogTemplate();
        const auto* group = t.control(1010);
        const auto* plot = t.control(statuschart::chartControl);
        EXPECT_GT(plot->y, group->y + group->height);
        EXPECT_LT(plot->y + plot->height, t.control(1013)->y);
        EXPECT_EQ(t.control(1014)->y - t.control(1013)->y, 102 - 55);
        EXPECT_EQ(t.height - t.control(1012)->y, 233 - 194) << "the dialog grows by the chart";
    });
    EXPECT_EQ(runStatusDialog(nullptr, &world.world, links), 0);
    platform::dialog::installDialogBackend(std::move(previous));
}

} // namespace

} // namespace quorvane
