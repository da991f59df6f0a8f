#pragma once
// The Qt widget of a chart control: the layout of platform/dialog/ChartLayout.h drawn with
// QPainter, antialiased. The background, frame, grid and text take the widget's palette; the
// lines take the layout's colours for a light or a dark palette.

#include "platform/dialog/Chart.h"

#include <QColor>
#include <QWidget>

namespace quorvane {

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

} // namespace quorvane
