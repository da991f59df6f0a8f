// The chart's layout, with a font of 6 pixels a character and 12 a line: the axes' labels, the
// plot's place and scales, the runs of the lines and their gaps, and what stays when there is
// nothing to plot or no room for it.
#include "platform/dialog/ChartLayout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quorvane {

using namespace platform::dialog;

namespace {

const ChartFont font{[](const std::string& text) { return int(text.size()) * 6; }, 12};

TEST(ChartLayout, LabelsAreShortAndRoundHalvesAwayFromZero) {
    struct Case {
        double value, step;
        const char* label;
    };
    for (const Case c :
         {Case{950, 50, "950"}, Case{12000, 1000, "12k"}, Case{1500, 500, "1500"},
          Case{12500, 500, "12.5k"}, Case{3e6, 1e6, "3M"}, Case{2500000, 500000, "2.5M"},
          Case{1500, 1000, "2k"}, Case{1250000, 50000, "1.3M"}, Case{2.5, 1, "3"},
          Case{-2.5, 1, "-3"}, Case{-0.0, 1, "0"}}) {
        EXPECT_EQ(compactLabel(c.value, c.step), c.label) << c.value << " by " << c.step;
    }
}

TEST(ChartLayout, ThePlotLeavesRoomForItsLabelsAndScalesToTheData) {
    ChartData data;
    data.xLabel = "frames";
    data.x = {0, 1000, 2000};
    data.lines = {{"Population", {10, 20, 30}}, {"Births", {1, 2, 3}}};
    const ChartLayout layout = layOutChart(data, 300, 160, font);

    ASSERT_EQ(layout.swatches.size(), 2u);
    EXPECT_EQ(layout.swatches[1].x0, 6 + 14 + 4 + 60 + 12) << "after the first label";
    EXPECT_FALSE(layout.placeholder);
    // y from 0 to 30 by 10; the widest label, "30", leaves the plot 21 pixels from the left.
    ASSERT_EQ(layout.grid.size(), 4u);
    EXPECT_EQ(layout.grid[0].x0, 21);
    EXPECT_EQ(layout.grid[0].y0, 128) << "the plot's last row";
    EXPECT_EQ(layout.grid[3].y0, 19);
    EXPECT_EQ(layout.grid[0].x1, 300 - 12 - 1);
    // x by 500 (labels of four digits need more room than 200 would leave them): five ticks,
    // each labelled under it, then both axes.
    ASSERT_EQ(layout.axes.size(), 4u + 5u + 2u);
    const ChartText& last = layout.texts[2 + 4 + 4];
    EXPECT_EQ(last.text, "2000");
    EXPECT_EQ(last.box.left, 21 + 267 - 12) << "centred under its tick";
    EXPECT_EQ(last.box.top, 128 + 3 + 1);
    EXPECT_EQ(layout.texts.back().text, "frames");
    EXPECT_EQ(layout.texts.back().align, ChartAlign::TopCentre);

    ASSERT_EQ(layout.lines.size(), 2u);
    ASSERT_EQ(layout.lines[0].runs.size(), 1u);
    const ChartPoint middle = layout.lines[0].runs[0][1];
    EXPECT_DOUBLE_EQ(middle.x, 21 + 267 / 2.0);
    EXPECT_DOUBLE_EQ(middle.y, 128 - 20 / 30.0 * 109);
    EXPECT_EQ(layout.lineClip.left, 19);
    EXPECT_EQ(layout.lineClip.height, 109 + 4);
}

// However narrow the chart (a scale factor of 2 halves its room) and whatever the range, the x
// labels keep room between them: the step grows until the labels it shows fit.
TEST(ChartLayout, XLabelsNeverCrowdTogether) {
    for (const double high : {2048.0, 20480.0, 245760.0, 12345.0, 19.0}) {
        for (int width = 120; width <= 800; width += 20) {
            ChartData data;
            data.xLabel = "frames";
            data.x = {0, high / 2, high};
            data.lines = {{"Population", {10, 20, 30}}};
            const ChartLayout layout = layOutChart(data, width, 160, font);
            std::vector<ChartRect> labels;
            for (const ChartText& text : layout.texts) {
                if (text.align == ChartAlign::TopLeft && text.box.top > 100) {
                    labels.push_back(text.box); // under the plot: the x labels
                }
            }
            ASSERT_FALSE(labels.empty()) << high << " in " << width;
            for (size_t k = 1; k < labels.size(); ++k) {
                EXPECT_GE(labels[k].left - (labels[k - 1].left + labels[k - 1].width), 10)
                    << "labels " << k - 1 << " and " << k << " of 0.." << high << " in " << width
                    << " pixels";
            }
        }
    }
}

TEST(ChartLayout, MissingValuesBreakALineAndALoneValueIsADot) {
    ChartData data;
    data.x = {0, 1, 2, 3, 4};
    data.lines = {{"a", {1, NAN, 2, 3, 4}}, {"b", {NAN, 5, NAN}}, {"c", {1, NAN, 2}}};
    const ChartLayout layout = layOutChart(data, 300, 160, font);
    ASSERT_EQ(layout.lines.size(), 3u);
    const ChartPlotLine& a = layout.lines[0];
    ASSERT_EQ(a.runs.size(), 2u);
    EXPECT_EQ(a.runs[0].size(), 1u);
    EXPECT_EQ(a.runs[1].size(), 3u);
    EXPECT_FALSE(a.dot);
    ASSERT_TRUE(layout.lines[1].dot) << "values past the last are not there";
    EXPECT_DOUBLE_EQ(layout.lines[1].dot->x, (a.runs[0][0].x + a.runs[1][0].x) / 2);
    EXPECT_FALSE(layout.lines[2].dot) << "two runs of one point each are no lone point";
}

TEST(ChartLayout, WithoutPointsOrRoomOnlyTheLegendRemains) {
    ChartData data;
    data.emptyText = "nothing yet";
    data.lines = {{"a", {}}, {"b", {}}};
    ChartLayout layout = layOutChart(data, 300, 160, font);
    EXPECT_EQ(layout.swatches.size(), 2u);
    EXPECT_EQ(layout.texts.size(), 2u);
    ASSERT_TRUE(layout.placeholder);
    EXPECT_EQ(layout.placeholder->text, "nothing yet");
    EXPECT_EQ(layout.placeholder->box.top, 16);
    EXPECT_EQ(layout.placeholder->box.width, 292);
    EXPECT_TRUE(layout.grid.empty());
    EXPECT_TRUE(layout.lines.empty());

    data.x = {5};
    data.lines[0].values = {7};
    layout = layOutChart(data, 30, 160, font);
    EXPECT_EQ(layout.texts.size(), 2u);
    EXPECT_FALSE(layout.placeholder);
    EXPECT_TRUE(layout.axes.empty());
    EXPECT_TRUE(layout.lines.empty());
}

} // namespace

} // namespace quorvane
