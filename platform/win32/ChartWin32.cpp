#include "platform/win32/ChartWin32.h"

#include "platform/win32/WideText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::win32 {

namespace {

constexpr int tickLength = 3;     // pixels
constexpr int legendSwatch = 14;  // pixels of line before each legend label
constexpr int legendSpacing = 12; // pixels between legend entries
constexpr int yTicksWanted = 4;
// The window's extra slots: the data it draws and the font the dialog gave it.
constexpr int dataSlot = 0;
constexpr int fontSlot = static_cast<int>(sizeof(LONG_PTR));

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
std::wstring compact(double value, double step) {
    wchar_t text[32];
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e6) {
        std::swprintf(text, 32, L"%.*fM", step >= 1e6 ? 0 : 1, value / 1e6);
    } else if (magnitude >= 1e4 || (magnitude >= 1e3 && step >= 1e3)) {
        std::swprintf(text, 32, L"%.*fk", step >= 1e3 ? 0 : 1, value / 1e3);
    } else {
        std::swprintf(text, 32, L"%.0f", value);
    }
    return text;
}

// Line index's colour: darker on light backgrounds, lighter on dark ones.
COLORREF lineColour(size_t index, COLORREF background) {
    static const COLORREF onLight[] = {RGB(0x1f, 0x5f, 0xbf), RGB(0x23, 0x88, 0x2f),
                                       RGB(0xc0, 0x39, 0x2b), RGB(0x7d, 0x3c, 0x98),
                                       RGB(0xb9, 0x77, 0x0e)};
    static const COLORREF onDark[] = {RGB(0x82, 0xb1, 0xff), RGB(0x7d, 0xdc, 0x86),
                                      RGB(0xff, 0x8a, 0x7a), RGB(0xd2, 0xa5, 0xe8),
                                      RGB(0xf5, 0xc2, 0x6b)};
    const int lightness =
        (std::max({GetRValue(background), GetGValue(background), GetBValue(background)}) +
         std::min({GetRValue(background), GetGValue(background), GetBValue(background)})) /
        2;
    const size_t k = index % (sizeof onLight / sizeof onLight[0]);
    return lightness < 128 ? onDark[k] : onLight[k];
}

int textWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void paintChart(HWND window, HDC dc, const dialog::ChartData* data) {
    RECT bounds;
    GetClientRect(window, &bounds);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF mid = GetSysColor(COLOR_BTNSHADOW);
    FillRect(dc, &bounds, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &bounds, GetSysColorBrush(COLOR_BTNSHADOW));
    if (data == nullptr) {
        return;
    }
    auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(window, fontSlot));
    HGDIOBJ oldFont = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineHeight = metrics.tmHeight;
    HPEN textPen = CreatePen(PS_SOLID, 1, text);
    HPEN gridPen = CreatePen(PS_DOT, 1, mid);
    HGDIOBJ oldPen = SelectObject(dc, textPen);

    // Legend across the top.
    int legendX = 6;
    const int legendY = 3 + lineHeight / 2;
    for (size_t i = 0; i < data->lines.size(); ++i) {
        HPEN pen = CreatePen(PS_SOLID, 2, lineColour(i, background));
        SelectObject(dc, pen);
        line(dc, legendX, legendY, legendX + legendSwatch, legendY);
        SelectObject(dc, textPen);
        DeleteObject(pen);
        legendX += legendSwatch + 4;
        const std::wstring label = wideText(data->lines[i].label);
        SetTextColor(dc, text);
        TextOutW(dc, legendX, 3, label.c_str(), static_cast<int>(label.size()));
        legendX += textWidth(dc, label) + legendSpacing;
    }

    const size_t n = data->x.size();
    if (n == 0) {
        RECT room = bounds;
        room.top += lineHeight + 4;
        std::wstring empty = wideText(data->emptyText);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, empty.c_str(), static_cast<int>(empty.size()), &room,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else {
        // Scales: y from 0 to a round value above the highest point, x over the data.
        double yTop = 0;
        for (const dialog::ChartLine& l : data->lines) {
            for (size_t k = 0; k < std::min(n, l.values.size()); ++k) {
                if (std::isfinite(l.values[k])) {
                    yTop = std::max(yTop, l.values[k]);
                }
            }
        }
        const double yStep = niceStep(std::max(yTop, 1.0), yTicksWanted);
        yTop = std::max(yStep, std::ceil(yTop / yStep) * yStep);
        double xLow = data->x.front();
        double xHigh = data->x.back();
        if (!(xHigh > xLow)) {
            xLow -= 1;
            xHigh += 1;
        }
        int labelWidth = 0;
        for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
            labelWidth = std::max(labelWidth, textWidth(dc, compact(v, yStep)));
        }
        RECT plot = bounds;
        plot.left += labelWidth + tickLength + 6;
        plot.top += lineHeight + 8;
        plot.right -= textWidth(dc, L"0") * 2;
        plot.bottom -= 2 * lineHeight + tickLength + 4;
        const int plotWidth = plot.right - plot.left;
        const int plotHeight = plot.bottom - plot.top;
        if (plotWidth >= 10 && plotHeight >= 10) {
            auto px = [&](double x) {
                return plot.left +
                       static_cast<int>(std::lround((x - xLow) / (xHigh - xLow) * plotWidth));
            };
            auto py = [&](double y) {
                return plot.bottom - static_cast<int>(std::lround(y / yTop * plotHeight));
            };
            SetTextColor(dc, text);
            // Grid and y labels.
            for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
                const int y = py(v);
                SelectObject(dc, gridPen);
                line(dc, plot.left, y, plot.right, y);
                SelectObject(dc, textPen);
                line(dc, plot.left - tickLength, y, plot.left, y);
                const std::wstring label = compact(v, yStep);
                RECT room{0, y - lineHeight / 2, plot.left - tickLength - 3, y + lineHeight / 2};
                DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &room,
                          DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
            }
            // X ticks: as many as fit with room for their labels.
            const int widest = textWidth(dc, compact(xHigh, xHigh)) + 12;
            const double xStep = niceStep(xHigh - xLow, std::max(1, plotWidth / widest));
            for (double v = std::ceil(xLow / xStep) * xStep; v <= xHigh + xStep / 1000;
                 v += xStep) {
                const int x = px(v);
                line(dc, x, plot.bottom, x, plot.bottom + tickLength);
                const std::wstring label = compact(v, xStep);
                TextOutW(dc, x - textWidth(dc, label) / 2, plot.bottom + tickLength + 1,
                         label.c_str(), static_cast<int>(label.size()));
            }
            line(dc, plot.left, plot.bottom, plot.right, plot.bottom);
            line(dc, plot.left, plot.bottom, plot.left, plot.top);
            const std::wstring xLabel = wideText(data->xLabel);
            RECT under{plot.left, plot.bottom + tickLength + lineHeight + 1, plot.right,
                       plot.bottom + tickLength + 2 * lineHeight + 1};
            DrawTextW(dc, xLabel.c_str(), static_cast<int>(xLabel.size()), &under,
                      DT_CENTER | DT_TOP | DT_SINGLELINE);

            // The lines, clipped to the plot.
            HRGN clip = CreateRectRgn(plot.left - 2, plot.top - 2, plot.right + 2, plot.bottom + 2);
            SelectClipRgn(dc, clip);
            std::vector<POINT> points;
            for (size_t i = 0; i < data->lines.size(); ++i) {
                const dialog::ChartLine& l = data->lines[i];
                HPEN pen = CreatePen(PS_SOLID, 2, lineColour(i, background));
                SelectObject(dc, pen);
                auto flush = [&] {
                    if (points.size() == 1) {
                        Ellipse(dc, points[0].x - 2, points[0].y - 2, points[0].x + 3,
                                points[0].y + 3);
                    } else if (points.size() > 1) {
                        Polyline(dc, points.data(), static_cast<int>(points.size()));
                    }
                    points.clear();
                };
                for (size_t k = 0; k < std::min(n, l.values.size()); ++k) {
                    if (!std::isfinite(l.values[k]) || !std::isfinite(data->x[k])) {
                        flush();
                        continue;
                    }
                    points.push_back({px(data->x[k]), py(l.values[k])});
                }
                flush();
                SelectObject(dc, textPen);
                DeleteObject(pen);
            }
            SelectClipRgn(dc, nullptr);
            DeleteObject(clip);
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(textPen);
    DeleteObject(gridPen);
}

LRESULT CALLBACK chartProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETFONT:
        SetWindowLongPtrW(window, fontSlot, static_cast<LONG_PTR>(wparam));
        if (LOWORD(lparam) != 0) {
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return GetWindowLongPtrW(window, fontSlot);
    case WM_ERASEBKGND:
        return 1; // the paint fills everything
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        paintChart(window, dc,
                   reinterpret_cast<const dialog::ChartData*>(GetWindowLongPtrW(window, dataSlot)));
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

const wchar_t* chartWindowClass() {
    static const wchar_t* name = [] {
        WNDCLASSEXW chartClass{};
        chartClass.cbSize = sizeof chartClass;
        chartClass.style = CS_HREDRAW | CS_VREDRAW;
        chartClass.lpfnWndProc = chartProcedure;
        chartClass.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
        chartClass.hInstance = GetModuleHandleW(nullptr);
        chartClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        chartClass.lpszClassName = L"QuorvaneChart";
        RegisterClassExW(&chartClass);
        return L"QuorvaneChart";
    }();
    return name;
}

void setChartWindowData(HWND chart, const dialog::ChartData* data) {
    if (chart == nullptr) {
        return;
    }
    SetWindowLongPtrW(chart, dataSlot, reinterpret_cast<LONG_PTR>(data));
    InvalidateRect(chart, nullptr, TRUE);
}

} // namespace platform::win32
