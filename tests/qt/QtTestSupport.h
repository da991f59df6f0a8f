#pragma once
// What the Qt tests share: the one QApplication of the test program, and pictures of dialogs
// saved into the build folder's screenshots/ to look at. No Qt header here, so a test can
// include the system's headers (whose fields Qt's keyword macros would swallow) first.

class QDialog;

namespace qttest {

void ensureApplication();
// Every label's and check box's text lies wholly inside or wholly outside each frame (group
// box), clear of its lines.
void expectTextClearOfFrames(QDialog& dialog);
// Checks the text against the frames, then saves the picture ("name@2x.png" at a doubled
// pixel ratio).
void saveScreenshot(QDialog& dialog, const char* fileName);

} // namespace qttest
