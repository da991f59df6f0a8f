#include "links/StatusChart.h"

#include "platform/dialog/Dialog.h"
#include "world/PeriodSeries.h"
#include "world/World.h"

#include <cstdio>

namespace quorvane {

namespace statuschart {

using platform::dialog::ControlKind;
using platform::dialog::ControlTemplate;

void addTo(platform::dialog::DialogTemplate& dialog, int32_t groupId) {
    const ControlTemplate* group = dialog.control(groupId);
    if (group == nullptr) {
        return;
    }
    const int32_t groupBottom = group->y + group->height;
    for (ControlTemplate& control : dialog.controls) {
        if (control.y > groupBottom) {
            control.y += height;
        }
    }
    dialog.height += height;
    const int32_t top = groupBottom + 5;
    auto add = [&](int32_t id, ControlKind kind, const char* text, int32_t x, int32_t y,
                   int32_t width, int32_t h, uint32_t style = platform::dialog::styleNone) {
        ControlTemplate control;
        control.id = id;
        control.kind = kind;
        control.text = text;
        control.x = x;
        control.y = y;
        control.width = width;
        control.height = h;
        control.style = style;
        dialog.controls.push_back(control);
    };
    using platform::dialog::idStatic;
    using platform::dialog::styleAlignRight;
    add(frameControl, ControlKind::GroupBox, "Over the run", 5, top, 274, height - 5);
    add(chartControl, ControlKind::Chart, "", 11, top + 11, 206, height - 21);
    add(idStatic, ControlKind::StaticText, "Species:", 222, top + 16, 52, 8);
    add(speciesText, ControlKind::StaticText, "0", 222, top + 26, 52, 8, styleAlignRight);
    add(idStatic, ControlKind::StaticText, "Mean size class:", 222, top + 46, 52, 8);
    add(sizeClassText, ControlKind::StaticText, "0", 222, top + 56, 52, 8, styleAlignRight);
}

void refresh(platform::dialog::Dialog& dialog, const World& world) {
    // The dialog runs on the user-interface thread only, and one at a time; the copy is too big
    // for its stack to want it.
    static PeriodRow rows[PeriodSeries::ringSize];
    const int32_t count = world.periodSeries.copyRecent(rows, PeriodSeries::ringSize);

    platform::dialog::ChartData chart;
    chart.xLabel = "frames";
    chart.emptyText = "The first period has not ended yet";
    chart.lines = {{"Population", {}}, {"Births", {}}, {"Deaths", {}}};
    chart.x.reserve(size_t(count));
    for (platform::dialog::ChartLine& line : chart.lines) {
        line.values.reserve(size_t(count));
    }
    for (int32_t k = 0; k < count; ++k) {
        chart.x.push_back(rows[k].frame);
        chart.lines[0].values.push_back(rows[k].population);
        chart.lines[1].values.push_back(rows[k].births);
        chart.lines[2].values.push_back(rows[k].deaths);
    }
    dialog.setChartData(chartControl, chart);

    char text[32] = "";
    if (count > 0) {
        std::snprintf(text, sizeof text, "%d", rows[count - 1].species);
    }
    dialog.setItemText(speciesText, text);
    text[0] = '\0';
    if (count > 0) {
        std::snprintf(text, sizeof text, "%.2f", double(rows[count - 1].meanSizeClass));
    }
    dialog.setItemText(sizeClassText, text);
}

} // namespace statuschart

} // namespace quorvane
