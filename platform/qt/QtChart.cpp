#include "platform/qt/QtChart.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace platform::qt {

namespace {

constexpr int tickLength = 3;     // pixels
constexpr int legendSwatch = 14;  // pixels of line before each legend label
constexpr int legendSpacing = 12; // pixels between legend entries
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

// Short axis labels: 950, 12k, 1.5k, 2.5M.
QString compact(double value, double step) {
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e6) {
        return QString::number(value / 1e6, 'f', step >= 1e6 ? 0 : 1) + QLatin1Char('M');
    }
    if (magnitude >= 1e4 || (magnitude >= 1e3 && step >= 1e3)) {
        return QString::number(value / 1e3, 'f', step >= 1e3 ? 0 : 1) + QLatin1Char('k');
    }
    return QString::number(value, 'f', 0);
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
    // Blue, green, red, purple, amber: darker on light backgrounds, lighter on dark ones.
    static const QRgb onLight[] = {0x1f5fbf, 0x23882f, 0xc0392b, 0x7d3c98, 0xb9770e};
    static const QRgb onDark[] = {0x82b1ff, 0x7ddc86, 0xff8a7a, 0xd2a5e8, 0xf5c26b};
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    const int n = int(sizeof onLight / sizeof onLight[0]);
    const int k = ((index % n) + n) % n;
    return QColor(dark ? onDark[k] : onLight[k]);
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
    const int lineHeight = metrics.height();

    // Legend across the top.
    int legendX = 6;
    const int legendY = 3 + lineHeight / 2;
    for (size_t i = 0; i < data_.lines.size(); ++i) {
        painter.setPen(QPen(lineColour(int(i), pal), 2));
        painter.drawLine(legendX, legendY, legendX + legendSwatch, legendY);
        legendX += legendSwatch + 4;
        painter.setPen(text);
        const QString label = QString::fromStdString(data_.lines[i].label);
        painter.drawText(QPoint(legendX, 3 + metrics.ascent()), label);
        legendX += metrics.horizontalAdvance(label) + legendSpacing;
    }

    const size_t n = data_.x.size();
    if (n == 0) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(rect().adjusted(4, lineHeight + 4, -4, -4), Qt::AlignCenter,
                         QString::fromStdString(data_.emptyText));
        return;
    }

    // Scales: y from 0 to a round value above the highest point, x over the data.
    double yTop = 0;
    for (const dialog::ChartLine& line : data_.lines) {
        for (size_t k = 0; k < std::min(n, line.values.size()); ++k) {
            if (std::isfinite(line.values[k])) {
                yTop = std::max(yTop, line.values[k]);
            }
        }
    }
    const double yStep = niceStep(std::max(yTop, 1.0), yTicksWanted);
    yTop = std::max(yStep, std::ceil(yTop / yStep) * yStep);
    double xLow = data_.x.front();
    double xHigh = data_.x.back();
    if (!(xHigh > xLow)) {
        xLow -= 1;
        xHigh += 1;
    }

    int labelWidth = 0;
    for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(compact(v, yStep)));
    }
    const QRect plot = rect().adjusted(labelWidth + tickLength + 6, lineHeight + 8,
                                       -metrics.horizontalAdvance(QLatin1Char('0')) * 2,
                                       -(2 * lineHeight + tickLength + 4));
    if (plot.width() < 10 || plot.height() < 10) {
        return;
    }
    auto px = [&](double x) { return plot.left() + (x - xLow) / (xHigh - xLow) * plot.width(); };
    auto py = [&](double y) { return plot.bottom() - y / yTop * plot.height(); };

    // Grid and y labels.
    for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
        const int y = int(std::lround(py(v)));
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(text);
        painter.drawLine(plot.left() - tickLength, y, plot.left(), y);
        const QString label = compact(v, yStep);
        painter.drawText(QRect(0, y - lineHeight / 2, plot.left() - tickLength - 3, lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // X ticks: as many as fit with room for their labels.
    const int widest = metrics.horizontalAdvance(compact(xHigh, xHigh)) + 12;
    const double xStep = niceStep(xHigh - xLow, std::max(1, plot.width() / std::max(1, widest)));
    painter.setPen(text);
    for (double v = std::ceil(xLow / xStep) * xStep; v <= xHigh + xStep / 1000; v += xStep) {
        const int x = int(std::lround(px(v)));
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + tickLength);
        const QString label = compact(v, xStep);
        const int w = metrics.horizontalAdvance(label);
        painter.drawText(QPoint(x - w / 2, plot.bottom() + tickLength + metrics.ascent() + 1),
                         label);
    }
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(
        QRect(plot.left(), plot.bottom() + tickLength + lineHeight + 1, plot.width(), lineHeight),
        Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(data_.xLabel));

    // The lines, clipped to the plot.
    painter.setClipRect(plot.adjusted(-2, -2, 2, 2));
    for (size_t i = 0; i < data_.lines.size(); ++i) {
        const dialog::ChartLine& line = data_.lines[i];
        const QColor colour = lineColour(int(i), pal);
        QPainterPath path;
        bool drawing = false;
        int points = 0;
        QPointF last;
        for (size_t k = 0; k < std::min(n, line.values.size()); ++k) {
            if (!std::isfinite(line.values[k]) || !std::isfinite(data_.x[k])) {
                drawing = false;
                continue;
            }
            last = QPointF(px(data_.x[k]), py(line.values[k]));
            if (drawing) {
                path.lineTo(last);
            } else {
                path.moveTo(last);
                drawing = true;
            }
            ++points;
        }
        painter.setPen(QPen(colour, 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        if (points == 1) {
            painter.setBrush(colour);
            painter.drawEllipse(last, 2.5, 2.5);
        }
    }
}

} // namespace platform::qt
