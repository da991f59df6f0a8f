#pragma once
// The Qt widget of a chart control: the lines of platform/dialog/Chart.h on axes scaled to the
// data, drawn with QPainter. The background, frame, grid and text take the widget's palette;
// each line has a colour pair, a darker one for light palettes and a lighter one for dark
// palettes, so the lines stand out in either theme. A legend across the top names the lines.

#include "platform/dialog/Chart.h"

#include <QColor>
#include <QWidget>

namespace platform::qt {

class QtChart final : public QWidget {
    Q_OBJECT
public:
    explicit QtChart(QWidget* parent = nullptr);

    void setData(const dialog::ChartData& data);
    [[nodiscard]] const dialog::ChartData& data() const { return data_; }

    // The colour of line index on a palette (light or dark by its base colour).
    [[nodiscard]] static QColor lineColour(int index, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    dialog::ChartData data_;
};

} // namespace platform::qt
