#pragma once
// Opening a document for the user: the help page goes to the desktop's viewer (xdg-open), and
// the program finds files shipped beside it.

#include <functional>
#include <string>

namespace platform::system {

// The folder holding the running program; empty when it cannot be found.
[[nodiscard]] std::string programDirectory();

// Starts xdg-open on the file and returns at once, not waiting for the viewer. The path is
// handed over as one argument, never through a shell. False when xdg-open cannot be found or
// started; a missing file is the viewer's to report.
bool openWithViewer(const std::string& path);

// Tests: openWithViewer calls this instead of starting a program; an empty one restores it.
void setViewerForTesting(std::function<bool(const std::string&)> viewer);

} // namespace platform::system
