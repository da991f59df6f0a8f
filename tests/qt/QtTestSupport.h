#pragma once
// What the Qt tests share: the one QApplication of the test program, and pictures of dialogs
// saved into the build folder's screenshots/ to look at. No Qt header here, so a test can
// include the program's own headers (whose fields Qt's keyword macros would swallow) first.

#include <memory>

class QDialog;

namespace quorvane {

namespace platform::dialog {
class DialogBackend;
}
namespace platform::qt {
class QtDialogBackend;
}

namespace qttest {

void ensureApplication();
// Every label's and check box's text lies wholly inside or wholly outside each frame (group
// box), clear of its lines.
void expectTextClearOfFrames(QDialog& dialog);
// Checks the text against the frames, then saves the picture ("name@2x.png" at a doubled
// pixel ratio).
void saveScreenshot(QDialog& dialog, const char* fileName);

// The application, and the Qt dialog backend installed for as long as this lives; the backend
// it replaced comes back after.
class QtDialogs {
public:
    QtDialogs();
    ~QtDialogs();
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;

    platform::qt::QtDialogBackend& backend() { return *backend_; }

private:
    platform::qt::QtDialogBackend* backend_ = nullptr;
    std::unique_ptr<platform::dialog::DialogBackend> previous_;
};

} // namespace qttest

} // namespace quorvane
