#include "platform/win32/ChartWin32.h"

#include "platform/dialog/ChartLayout.h"
#include "platform/win32/WideText.h"

#include <cmath>
#include <string>
#include <vector>

namespace quorvane {

namespace platform::win32 {

namespace {

// The window's extra slots: the data it draws and the font the dialog gave it.
constexpr int dataSlot = 0;
constexpr int fontSlot = static_cast<int>(sizeof(LONG_PTR));

// Line index's colour on the window's background.
COLORREF lineColour(size_t index, COLORREF background) {
    const uint32_t rgb = dialog::chartLineColour(
        static_cast<int>(index),
        dialog::isDarkBackground((GetRValue(background) << 16) | (GetGValue(background) << 8) |
                                 GetBValue(background)));
    return RGB(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff);
}

// GDI leaves a line's last pixel out: the segment goes one pixel further to take in both ends
// (the chart's segments all run across or down).
void drawSegment(HDC dc, const dialog::ChartSegment& s) {
    MoveToEx(dc, s.x0, s.y0, nullptr);
    LineTo(dc, s.x1 + (s.x1 > s.x0) - (s.x1 < s.x0), s.y1 + (s.y1 > s.y0) - (s.y1 < s.y0));
}

void drawText(HDC dc, const dialog::ChartText& t) {
    const std::wstring text = wideText(t.text);
    if (t.align == dialog::ChartAlign::TopLeft) {
        TextOutW(dc, t.box.left, t.box.top, text.c_str(), static_cast<int>(text.size()));
        return;
    }
    static const UINT flags[] = {0, DT_RIGHT | DT_VCENTER | DT_NOCLIP, DT_CENTER | DT_TOP,
                                 DT_CENTER | DT_VCENTER};
    RECT box{t.box.left, t.box.top, t.box.left + t.box.width, t.box.top + t.box.height};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              flags[static_cast<int>(t.align)] | DT_SINGLELINE);
}

// Draws with a pen of its own, selected for the drawing only.
template <typename Draw>
void withPen(HDC dc, HPEN pen, Draw draw) {
    HGDIOBJ oldPen = SelectObject(dc, pen);
    draw();
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void drawSegments(HDC dc, const std::vector<dialog::ChartSegment>& segments, HPEN pen) {
    withPen(dc, pen, [&] {
        for (const dialog::ChartSegment& s : segments) {
            drawSegment(dc, s);
        }
    });
}

// A data line: its runs as polylines, a lone point as a dot.
void drawLine(HDC dc, const dialog::ChartPlotLine& line) {
    std::vector<POINT> points;
    for (const std::vector<dialog::ChartPoint>& run : line.runs) {
        points.clear();
        for (const dialog::ChartPoint& p : run) {
            points.push_back({std::lround(p.x), std::lround(p.y)});
        }
        if (points.size() > 1) {
            Polyline(dc, points.data(), static_cast<int>(points.size()));
        }
    }
    if (line.dot) {
        const POINT p{std::lround(line.dot->x), std::lround(line.dot->y)};
        Ellipse(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    }
}

void drawLayout(HDC dc, const dialog::ChartLayout& layout) {
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    for (size_t i = 0; i < layout.swatches.size(); ++i) {
        withPen(dc, CreatePen(PS_SOLID, 2, lineColour(i, background)),
                [&] { drawSegment(dc, layout.swatches[i]); });
    }
    if (layout.placeholder) {
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        drawText(dc, *layout.placeholder);
    }
    drawSegments(dc, layout.grid, CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNSHADOW)));
    drawSegments(dc, layout.axes, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT)));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    for (const dialog::ChartText& t : layout.texts) {
        drawText(dc, t);
    }
    const dialog::ChartRect& c = layout.lineClip;
    HRGN clip = CreateRectRgn(c.left, c.top, c.left + c.width, c.top + c.height);
    SelectClipRgn(dc, clip);
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        withPen(dc, CreatePen(PS_SOLID, 2, lineColour(i, background)),
                [&] { drawLine(dc, layout.lines[i]); });
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

void paintChart(HWND window, HDC dc, const dialog::ChartData* data) {
    RECT bounds;
    GetClientRect(window, &bounds);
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
    auto textWidth = [dc](const std::string& text) {
        const std::wstring wide = wideText(text);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        return static_cast<int>(size.cx);
    };
    const dialog::ChartFont chartFont{textWidth, metrics.tmHeight};
    drawLayout(dc, dialog::layOutChart(*data, bounds.right, bounds.bottom, chartFont));
    SelectObject(dc, oldFont);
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

} // namespace quorvane
