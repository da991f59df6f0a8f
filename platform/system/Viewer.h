#pragma once
// Opening a document for the user: the help page goes to the desktop's viewer (xdg-open), and
// the program finds files shipped beside it.

#include <functional>
#include <string>

namespace quorvane {

namespace platform::system {

// The folder holding the running program; empty when it cannot be found.
[[nodiscard]] std::string programDirectory();

// Starts xdg-open on the file and returns at once, not waiting for the viewer. The path is
// handed over as one argument, never through a shell. False when xdg-open cannot be found or
// started; a missing file is the viewer's to report. On Windows the shell's association opens
// it (a file URL with a section goes to the program that opens web pages).
bool openWithViewer(const std::string& path);

// Opens a text file of the current directory in the platform's text viewer, not waiting for
// it: on Windows "notepad.exe <name>" maximized, or the shell's association for the file where
// Notepad cannot be started; elsewhere as openWithViewer.
bool openInTextViewer(const std::string& fileName);

// Why no viewer could be started, in the words of this platform, for a message to the user.
[[nodiscard]] const char* viewerMissingReason();

// Tests: openWithViewer and openInTextViewer call this instead of starting a program; an empty
// one restores it.
void setViewerForTesting(std::function<bool(const std::string&)> viewer);

} // namespace platform::system

} // namespace quorvane
