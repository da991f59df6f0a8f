#pragma once
// What a chart control shows: a few lines over one shared x axis, each with a label for the
// legend. ChartLayout.h scales the axes to the data and places everything; the backend draws
// that in colours that suit its light or dark palette (line 0 in the first colour, ...).

#include <string>
#include <vector>

namespace quorvane {

namespace platform::dialog {

struct ChartLine {
    std::string label;          // the legend's text
    std::vector<double> values; // one per x value; missing ones are not drawn
};

struct ChartData {
    std::string xLabel;    // under the x axis, e.g. "frames"
    std::string emptyText; // shown instead of the lines while there are no points
    std::vector<double> x; // rising
    std::vector<ChartLine> lines;
};

} // namespace platform::dialog

} // namespace quorvane
