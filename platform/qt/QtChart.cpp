#include "platform/qt/QtChart.h"

#include "platform/dialog/ChartLayout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quorvane {

namespace platform::qt {

namespace {

QRect toQRect(const dialog::ChartRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

void drawSegment(QPainter& painter, const dialog::ChartSegment& s) {
    painter.drawLine(s.x0, s.y0, s.x1, s.y1);
}

void drawText(QPainter& painter, const QFontMetrics& metrics, const dialog::ChartText& t) {
    const QString text = QString::fromStdString(t.text);
    if (t.align == dialog::ChartAlign::TopLeft) {
        painter.drawText(QPoint(t.box.left, t.box.top + metrics.ascent()), text);
        return;
    }
    static const int flags[] = {0, Qt::AlignRight | Qt::AlignVCenter,
                                Qt::AlignHCenter | Qt::AlignTop, Qt::AlignCenter};
    painter.drawText(toQRect(t.box), flags[int(t.align)], text);
}

void drawLine(QPainter& painter, const dialog::ChartPlotLine& line, const QColor& colour) {
    QPainterPath path;
    for (const std::vector<dialog::ChartPoint>& run : line.runs) {
        path.moveTo(run.front().x, run.front().y);
        for (size_t k = 1; k < run.size(); ++k) {
            path.lineTo(run[k].x, run[k].y);
        }
    }
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    if (line.dot) {
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(line.dot->x, line.dot->y), 2.5, 2.5);
    }
}

} // namespace

QtChart::QtChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QtChart::setData(const dialog::ChartData& data) {
    data_ = data;
    update();
}

QColor QtChart::lineColour(int index, const QPalette& palette) {
    const bool dark = dialog::isDarkBackground(palette.color(QPalette::Base).rgb() & 0xffffff);
    return QColor(QRgb(dialog::chartLineColour(index, dark)));
}

void QtChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette& pal = palette();
    const QColor text = pal.color(QPalette::Text);
    QColor grid = pal.color(QPalette::Mid);
    grid.setAlpha(90);
    painter.fillRect(rect(), pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const dialog::ChartFont chartFont{
        [&](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)); },
        metrics.height()};
    const dialog::ChartLayout layout = dialog::layOutChart(data_, width(), height(), chartFont);

    for (size_t i = 0; i < layout.swatches.size(); ++i) {
        painter.setPen(QPen(lineColour(int(i), pal), 2));
        drawSegment(painter, layout.swatches[i]);
    }
    if (layout.placeholder) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        drawText(painter, metrics, *layout.placeholder);
    }
    painter.setPen(grid);
    for (const dialog::ChartSegment& s : layout.grid) {
        drawSegment(painter, s);
    }
    painter.setPen(text);
    for (const dialog::ChartSegment& s : layout.axes) {
        drawSegment(painter, s);
    }
    for (const dialog::ChartText& t : layout.texts) {
        drawText(painter, metrics, t);
    }
    painter.setClipRect(toQRect(layout.lineClip));
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        drawLine(painter, layout.lines[i], lineColour(int(i), pal));
    }
}

} // namespace platform::qt

} // namespace quorvane
