// The World Status dialog's chart, offscreen: fed with a series recorded from a real run
// (seed 42, 60 biots, 100000 frames), it draws each of its three lines in that line's colour,
// in a light and in a dark palette; a picture of each is saved to look at.
#include "links/LinkManager.h"
#include "links/NetworkDialogs.h"
#include "links/StatusChart.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/HeadlessWindow.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TemporaryHome.h"
#include "world/World.h"

// Qt's headers after the program's own: Qt's keyword macros would swallow the World's slots.
#include "platform/qt/QtChart.h"
#include "platform/qt/QtDialog.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QtTest/QTest>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#undef slots

namespace quorvane {

using namespace platform::dialog;
using platform::qt::controlWidget;
using platform::qt::QtChart;

namespace {

intptr_t ignoreMessages(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

// Rows of a file written by --stats.
int32_t recordSeries(PeriodSeries& series, const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line); // the header
    int32_t rows = 0;
    while (std::getline(in, line)) {
        PeriodRow row;
        long long energy = 0;
        if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%f,%d,%d,%d,%d,%d,%lld", &row.frame,
                        &row.population, &row.births, &row.deaths, &row.species, &row.meanSizeClass,
                        &row.segments[0], &row.segments[1], &row.segments[2], &row.segments[3],
                        &row.segments[4], &energy) == 12) {
            row.energy = energy;
            series.record(row);
            ++rows;
        }
    }
    return rows;
}

// Pixels of the image within a small distance of colour.
int countNear(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40) {
                ++count;
            }
        }
    }
    return count;
}

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x21));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::Mid, QColor(0x70, 0x70, 0x74));
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    return p;
}

class QtChartTest : public ::testing::Test {
protected:
    TemporaryHome home;
    qttest::QtDialogs dialogs;
    LinkManager links;
};

TEST_F(QtChartTest, TheStatusDialogChartsARecordedRunInLightAndDarkPalettes) {
    platform::window::HeadlessWindow window(640, 480, ignoreMessages);
    World world(&window, &links);
    const int32_t rows =
        recordSeries(world.periodSeries, QUOR_SOURCE_DIR "/tests/qt/data/series-seed42.csv");
    ASSERT_GT(rows, 100);
    world.biotCount = 17;
    world.frameCount = 100000;

    struct Theme {
        const char* name;
        bool dark;
    };
    for (const Theme theme : {Theme{"light", false}, Theme{"dark", true}}) {
        SCOPED_TRACE(theme.name);
        dialogs.backend().whenOpened(134, [&](QDialog& widget, Dialog& dialog) {
            if (theme.dark) {
                widget.setPalette(darkPalette());
            }
            auto* chart = qobject_cast<QtChart*>(controlWidget(widget, statuschart::chartControl));
            ASSERT_NE(chart, nullptr);
            ASSERT_EQ(chart->data().lines.size(), 3u);
            EXPECT_EQ(chart->data().lines[0].label, "Population");
            EXPECT_EQ(chart->data().x.size(), size_t(rows));
            EXPECT_EQ(chart->data().x.back(), 99840);
            // The last recorded period: one species of mean size class 1.294.
            EXPECT_EQ(dialog.getItemText(statuschart::speciesText), "1");
            EXPECT_EQ(dialog.getItemText(statuschart::sizeClassText), "1.29");
            // The dialog's own numbers and side lines are all still there, below the chart.
            EXPECT_EQ(dialog.getItemText(1007), "17");
            EXPECT_GT(controlWidget(widget, 1013)->y(), chart->geometry().bottom());

            const QImage image = chart->grab().toImage();
            const QColor base = chart->palette().color(QPalette::Base);
            EXPECT_EQ(base.lightness() < 128, theme.dark);
            EXPECT_GT(countNear(image, base), image.width() * image.height() / 2)
                << "the plot's background follows the palette";
            for (int line = 0; line < 3; ++line) {
                const QColor colour = QtChart::lineColour(line, chart->palette());
                EXPECT_GT(countNear(image, colour), 60)
                    << chart->data().lines[size_t(line)].label << " is drawn";
                // Each colour stands apart from the background it is drawn on.
                EXPECT_GT(std::abs(colour.lightness() - base.lightness()), 60);
            }
            qttest::saveScreenshot(widget, theme.dark ? "world-status-chart-dark.png"
                                                      : "world-status-chart-light.png");
            QTest::keyClick(&widget, Qt::Key_Escape);
        });
        EXPECT_EQ(runStatusDialog(nullptr, &world, links), 0);
    }
}

TEST_F(QtChartTest, AnEmptyChartDrawsNoLines) {
    QtChart chart;
    chart.resize(300, 160);
    ChartData data;
    data.emptyText = "nothing yet";
    data.lines = {{"Population", {}}, {"Births", {}}};
    chart.setData(data);
    const QImage image = chart.grab().toImage();
    // Only the legend's short swatches carry the line colours.
    for (int line = 0; line < 2; ++line) {
        EXPECT_LT(countNear(image, QtChart::lineColour(line, chart.palette())), 60);
    }

    // One point, and values that are not numbers, still draw without failing.
    data.x = {512};
    data.lines[0].values = {40};
    data.lines[1].values = {std::nan("")};
    chart.setData(data);
    EXPECT_FALSE(chart.grab().toImage().isNull());
}

} // namespace

} // namespace quorvane
