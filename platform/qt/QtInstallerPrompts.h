#pragma once
// The installer's message boxes on a display: QMessageBox with the caption, icon and buttons as
// asked, no owner window. Qt ends a program whose display it cannot reach, so whether the X
// server answers is first asked with xcb, within a time limit; where it does not, the caller
// falls back to the terminal.

#include "platform/window/MessageBox.h"
#include "platform/window/ScriptedAnswers.h"

#include <memory>
#include <optional>

namespace quorvane {

namespace platform::qt {

// A backend over a QApplication (the one that exists, or one made and owned here for a program
// that has none), or nothing when no display can be used: the X server named by DISPLAY (none,
// or XWayland's in a Wayland session) does not answer, or Qt is set to draw off screen where
// nobody could answer. With a script, each box is shown and then answered by it, off screen too.
[[nodiscard]] std::unique_ptr<window::MessageBoxBackend>
makeQtInstallerPrompts(const char* programName, std::optional<window::ScriptedAnswers> script);

} // namespace platform::qt

} // namespace quorvane
