#include "platform/dialog/ChartLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace quorvane {

namespace platform::dialog {

namespace {

constexpr int tickLength = 3;     // pixels
constexpr int legendTop = 3;      // pixels above the legend
constexpr int legendSwatch = 14;  // pixels of line before each legend label
constexpr int swatchGap = 4;      // pixels between a swatch and its label
constexpr int legendSpacing = 12; // pixels between legend entries
constexpr int labelGap = 3;       // pixels between a y tick and its label
constexpr int xLabelGap = 12;     // pixels at least between two x labels
constexpr int minimumPlot = 10;   // pixels each way, or no plot at all
constexpr int yTicksWanted = 4;

// A step of 1, 2 or 5 times a power of ten, about range / wanted.
double niceStep(double range, int wanted) {
    if (!(range > 0) || wanted < 1) {
        return 1;
    }
    const double rough = range / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double fraction = rough / power;
    const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    return std::max(1.0, nice * power);
}

// The value with 0 or 1 decimals. A value exactly halfway rounds away from zero (printf alone
// would round it to even), and zero has no sign.
std::string fixed(double value, int decimals) {
    const double scale = decimals == 0 ? 1 : 10;
    const double scaled = value * scale;
    const bool exact = std::fma(value, scale, -scaled) == 0;
    if (exact && std::fabs(scaled - std::trunc(scaled)) == 0.5) {
        value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value == 0 ? 0.0 : value);
    return text;
}

void layOutLegend(const ChartData& data, const ChartFont& font, ChartLayout& layout) {
    int x = 6;
    const int middle = legendTop + font.lineHeight / 2;
    for (const ChartLine& line : data.lines) {
        layout.swatches.push_back({x, middle, x + legendSwatch, middle});
        x += legendSwatch + swatchGap;
        const int width = font.textWidth(line.label);
        layout.texts.push_back({line.label, {x, legendTop, width, font.lineHeight}});
        x += width + legendSpacing;
    }
}

// The plot: its rectangle, its axes' ranges (y from 0 to a round value above the highest point,
// x over the data) and where a value lands on it.
struct Plot {
    ChartRect rect;
    double yTop = 0, yStep = 1, xLow = 0, xHigh = 0;

    [[nodiscard]] int bottom() const { return rect.top + rect.height - 1; }
    [[nodiscard]] int right() const { return rect.left + rect.width - 1; }
    [[nodiscard]] double x(double value) const {
        return rect.left + (value - xLow) / (xHigh - xLow) * rect.width;
    }
    [[nodiscard]] double y(double value) const { return bottom() - value / yTop * rect.height; }
};

// The rectangle leaves room for the y labels on its left, the tick labels and the x axis's
// name below it, and the last x label's overhang on its right.
Plot plotOf(const ChartData& data, int width, int height, const ChartFont& font) {
    Plot p;
    for (const ChartLine& line : data.lines) {
        for (size_t k = 0; k < std::min(data.x.size(), line.values.size()); ++k) {
            if (std::isfinite(line.values[k])) {
                p.yTop = std::max(p.yTop, line.values[k]);
            }
        }
    }
    p.yStep = niceStep(std::max(p.yTop, 1.0), yTicksWanted);
    p.yTop = std::max(p.yStep, std::ceil(p.yTop / p.yStep) * p.yStep);
    p.xLow = data.x.front();
    p.xHigh = data.x.back();
    if (!(p.xHigh > p.xLow)) {
        p.xLow -= 1;
        p.xHigh += 1;
    }
    int labelWidth = 0;
    for (double v = 0; v <= p.yTop + p.yStep / 2; v += p.yStep) {
        labelWidth = std::max(labelWidth, font.textWidth(compactLabel(v, p.yStep)));
    }
    const int left = labelWidth + tickLength + 6;
    const int top = font.lineHeight + 8;
    const int right = width - font.textWidth("0") * 2;
    const int bottom = height - (2 * font.lineHeight + tickLength + 4);
    p.rect = {left, top, right - left, bottom - top};
    return p;
}

void layOutYAxis(const Plot& p, const ChartFont& font, ChartLayout& layout) {
    const int left = p.rect.left;
    for (double v = 0; v <= p.yTop + p.yStep / 2; v += p.yStep) {
        const int y = int(std::lround(p.y(v)));
        layout.grid.push_back({left, y, p.right(), y});
        layout.axes.push_back({left - tickLength, y, left, y});
        const ChartRect box{0, y - font.lineHeight / 2, left - tickLength - labelGap,
                            font.lineHeight};
        layout.texts.push_back({compactLabel(v, p.yStep), box, ChartAlign::MiddleRight});
    }
}

// The widest label the ticks of a step show.
int widestXLabel(const Plot& p, double step, const ChartFont& font) {
    int widest = 0;
    for (double v = std::ceil(p.xLow / step) * step; v <= p.xHigh + step / 1000; v += step) {
        widest = std::max(widest, font.textWidth(compactLabel(v, step)));
    }
    return widest;
}

// The x ticks' step: as many ticks as fit with room between their labels. Which labels a step
// shows depends on the step (1200 by 200, 1k by 1000), so each step tried is measured by its own
// labels, and fewer ticks are asked for until they fit.
double xStep(const Plot& p, const ChartFont& font) {
    const double range = p.xHigh - p.xLow;
    int wanted = std::max(1, p.rect.width / (font.textWidth("0") + xLabelGap));
    for (;;) {
        const double step = niceStep(range, wanted);
        const int room = widestXLabel(p, step, font) + xLabelGap;
        if (wanted == 1 || step / range * p.rect.width >= room) {
            return step;
        }
        wanted = std::max(1, std::min(wanted - 1, p.rect.width / room));
    }
}

// As many x ticks as fit with room for their labels, then both axes and the x axis's name.
void layOutXAxis(const ChartData& data, const Plot& p, const ChartFont& font, ChartLayout& layout) {
    const double step = xStep(p, font);
    const int tickEnd = p.bottom() + tickLength;
    for (double v = std::ceil(p.xLow / step) * step; v <= p.xHigh + step / 1000; v += step) {
        const int x = int(std::lround(p.x(v)));
        layout.axes.push_back({x, p.bottom(), x, tickEnd});
        std::string label = compactLabel(v, step);
        const int width = font.textWidth(label);
        layout.texts.push_back(
            {std::move(label), {x - width / 2, tickEnd + 1, width, font.lineHeight}});
    }
    layout.axes.push_back({p.rect.left, p.bottom(), p.right(), p.bottom()});
    layout.axes.push_back({p.rect.left, p.bottom(), p.rect.left, p.rect.top});
    const ChartRect under{p.rect.left, tickEnd + font.lineHeight + 1, p.rect.width,
                          font.lineHeight};
    layout.texts.push_back({data.xLabel, under, ChartAlign::TopCentre});
}

ChartPlotLine plotLine(const ChartData& data, const ChartLine& line, const Plot& p) {
    ChartPlotLine plotted;
    bool gap = true;
    for (size_t k = 0; k < std::min(data.x.size(), line.values.size()); ++k) {
        if (!std::isfinite(line.values[k]) || !std::isfinite(data.x[k])) {
            gap = true;
            continue;
        }
        if (gap) {
            plotted.runs.emplace_back();
            gap = false;
        }
        plotted.runs.back().push_back({p.x(data.x[k]), p.y(line.values[k])});
    }
    if (plotted.runs.size() == 1 && plotted.runs[0].size() == 1) {
        plotted.dot = plotted.runs[0][0];
    }
    return plotted;
}

} // namespace

uint32_t chartLineColour(int index, bool darkBackground) {
    static const uint32_t onLight[] = {0x1f5fbf, 0x23882f, 0xc0392b, 0x7d3c98, 0xb9770e};
    static const uint32_t onDark[] = {0x82b1ff, 0x7ddc86, 0xff8a7a, 0xd2a5e8, 0xf5c26b};
    const int n = int(std::size(onLight));
    const int k = ((index % n) + n) % n;
    return darkBackground ? onDark[k] : onLight[k];
}

bool isDarkBackground(uint32_t rgb) {
    const int parts[] = {int(rgb >> 16) & 0xff, int(rgb >> 8) & 0xff, int(rgb) & 0xff};
    const auto [weakest, strongest] = std::minmax_element(std::begin(parts), std::end(parts));
    return (*weakest + *strongest) / 2 < 128;
}

std::string compactLabel(double value, double step) {
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e6) {
        return fixed(value / 1e6, step >= 1e6 ? 0 : 1) + 'M';
    }
    if (magnitude >= 1e4 || (magnitude >= 1e3 && step >= 1e3)) {
        return fixed(value / 1e3, step >= 1e3 ? 0 : 1) + 'k';
    }
    return fixed(value, 0);
}

ChartLayout layOutChart(const ChartData& data, int width, int height, const ChartFont& font) {
    ChartLayout layout;
    layOutLegend(data, font, layout);
    if (data.x.empty()) {
        const int top = font.lineHeight + 4;
        layout.placeholder = {
            data.emptyText, {4, top, width - 8, height - top - 4}, ChartAlign::Centre};
        return layout;
    }
    const Plot plot = plotOf(data, width, height, font);
    const ChartRect& r = plot.rect;
    if (r.width < minimumPlot || r.height < minimumPlot) {
        return layout;
    }
    layOutYAxis(plot, font, layout);
    layOutXAxis(data, plot, font, layout);
    layout.lineClip = {r.left - 2, r.top - 2, r.width + 4, r.height + 4};
    for (const ChartLine& line : data.lines) {
        layout.lines.push_back(plotLine(data, line, plot));
    }
    return layout;
}

} // namespace platform::dialog

} // namespace quorvane
