// The chart control drawn by GDI on screen: each line in its own colour, a gap where a value is
// missing, and an empty chart with only the legend's swatches in the line colours. A picture of
// each is saved in the working folder (chart-win32-*.bmp) to look at.
#include "platform/win32/ChartWin32.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace quorvane {

namespace {

using platform::dialog::ChartData;

constexpr int width = 320;
constexpr int height = 180;

BITMAPINFOHEADER topDown32() {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    return header;
}

// The chart as a window of its own, painted, read back as top-down 32-bit pixels.
struct ShownChart {
    HWND window =
        CreateWindowExW(0, platform::win32::chartWindowClass(), L"", WS_POPUP | WS_VISIBLE, 0, 0,
                        width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ~ShownChart() { DestroyWindow(window); }

    std::vector<uint32_t> paint(const ChartData& data) {
        platform::win32::setChartWindowData(window, &data);
        UpdateWindow(window);
        std::vector<uint32_t> pixels(size_t(width) * height);
        BITMAPINFO info{};
        info.bmiHeader = topDown32();
        HDC screen = GetDC(window);
        HDC memory = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        GdiFlush();
        std::copy_n(static_cast<const uint32_t*>(bits), pixels.size(), pixels.data());
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, screen);
        platform::win32::setChartWindowData(window, nullptr);
        return pixels;
    }
};

// Pixels of exactly this colour (0x00RRGGBB, as the DIB holds them).
int countOf(const std::vector<uint32_t>& pixels, COLORREF colour) {
    const uint32_t wanted = (uint32_t(GetRValue(colour)) << 16) |
                            (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
    int count = 0;
    for (uint32_t p : pixels) {
        count += (p & 0xffffff) == wanted ? 1 : 0;
    }
    return count;
}

void save(const std::vector<uint32_t>& pixels, const char* path) {
    BITMAPFILEHEADER file{};
    const BITMAPINFOHEADER header = topDown32();
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + DWORD(pixels.size() * 4);
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&header, sizeof header, 1, out);
        std::fwrite(pixels.data(), 4, pixels.size(), out);
        std::fclose(out);
    }
}

// The first three line colours on a light window background.
const COLORREF lineColours[] = {RGB(0x1f, 0x5f, 0xbf), RGB(0x23, 0x88, 0x2f),
                                RGB(0xc0, 0x39, 0x2b)};

TEST(ChartWin32, DrawsEachLineInItsColourWithGapsAndAnEmptyChartOnlyItsLegend) {
    ShownChart chart;
    ASSERT_NE(chart.window, nullptr);
    ChartData data;
    data.xLabel = "frames";
    data.lines = {{"Population", {}}, {"Births", {}}, {"Deaths", {}}};
    for (int k = 0; k <= 60; ++k) {
        data.x.push_back(k * 2048.0);
        data.lines[0].values.push_back(1200 + 900 * std::sin(k / 9.0));
        data.lines[1].values.push_back(k % 20 == 7 ? std::nan("") : 300 + 10.0 * (k % 13));
        data.lines[2].values.push_back(k == 30 ? 150.0 : std::nan(""));
    }
    const std::vector<uint32_t> drawn = chart.paint(data);
    save(drawn, "chart-win32-lines.bmp");
    EXPECT_GT(countOf(drawn, GetSysColor(COLOR_WINDOW)), width * height / 2);
    EXPECT_GT(countOf(drawn, lineColours[0]), 300);
    EXPECT_GT(countOf(drawn, lineColours[1]), 300);

    data.x.clear();
    data.emptyText = "Nothing yet";
    const std::vector<uint32_t> empty = chart.paint(data);
    save(empty, "chart-win32-empty.bmp");
    for (COLORREF colour : lineColours) {
        EXPECT_GT(countOf(empty, colour), 10) << "the legend's swatch";
        EXPECT_LT(countOf(empty, colour), 60) << "and nothing else";
    }
}

} // namespace

} // namespace quorvane
