#pragma once
// The chart control of the Win32 dialogs: a window class that draws the layout of
// platform/dialog/ChartLayout.h with GDI, in the system's window colours. The dialog keeps the
// data; the window only points at it.

#include "platform/dialog/Chart.h"

#include <windows.h>

namespace quorvane {

namespace platform::win32 {

// The class name a dialog template names for a chart control; registered on first use.
[[nodiscard]] const wchar_t* chartWindowClass();

// Points the chart window at the data it draws (null: nothing) and repaints it. The data must
// outlive the window or be replaced first.
void setChartWindowData(HWND chart, const dialog::ChartData* data);

} // namespace platform::win32

} // namespace quorvane
