#pragma once
// Where everything of a chart control goes, worked out once for every backend: the legend
// across the top, a y axis from 0 to a round value above the highest point with about four
// labelled grid lines, as many labelled x ticks as fit, the x axis's name under them, and each
// line as runs of points broken where a value is missing. The backend draws the result with its
// own painter and colours.
//
// Segments and boxes are in whole pixels, a segment's ends both drawn and each running across
// or down; the lines' points are exact, for backends that draw between pixels. While there are
// no points, or no room for a plot, the layout holds the legend only (and the empty text).

#include "platform/dialog/Chart.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::dialog {

// What the layout needs of the backend's font.
struct ChartFont {
    std::function<int(const std::string&)> textWidth; // pixels of a text in one line
    int lineHeight = 0;
};

struct ChartRect {
    int left = 0, top = 0, width = 0, height = 0;
};
struct ChartSegment {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct ChartPoint {
    double x = 0, y = 0;
};

// How a text sits in its box.
enum class ChartAlign {
    TopLeft,     // from the box's top-left corner, as wide as it is
    MiddleRight, // against the right edge, centred up and down
    TopCentre,   // centred across, against the top
    Centre,      // centred both ways
};

struct ChartText {
    std::string text;
    ChartRect box;
    ChartAlign align = ChartAlign::TopLeft;
};

// One data line: its runs of points between missing values; a line of one point in all is a dot.
struct ChartPlotLine {
    std::vector<std::vector<ChartPoint>> runs;
    std::optional<ChartPoint> dot;
};

// In the order to draw: index i of swatches and lines is in line i's colour.
struct ChartLayout {
    std::vector<ChartSegment> swatches;   // the legend's short stretches of line
    std::optional<ChartText> placeholder; // the empty text, muted, while there are no points
    std::vector<ChartSegment> grid;       // faint
    std::vector<ChartSegment> axes;       // the axes and their ticks, in the text's colour
    std::vector<ChartText> texts;         // legend and axis labels
    ChartRect lineClip;
    std::vector<ChartPlotLine> lines;
};

// The layout of data in a control of width × height pixels.
[[nodiscard]] ChartLayout layOutChart(const ChartData& data, int width, int height,
                                      const ChartFont& font);

// Line index's colour as 0xRRGGBB, in turn blue, green, red, purple and amber: darker shades on
// a light background, lighter ones on a dark one, so that the lines stand out in either theme.
[[nodiscard]] uint32_t chartLineColour(int index, bool darkBackground);
// Whether a background colour (0xRRGGBB) is dark: its lightness, the mean of its strongest and
// weakest part, under half.
[[nodiscard]] bool isDarkBackground(uint32_t rgb);

// An axis label: 950, 12k, 1.5k, 2.5M; one decimal while the step between labels is finer than
// the unit shown.
[[nodiscard]] std::string compactLabel(double value, double step);

} // namespace platform::dialog

} // namespace quorvane
