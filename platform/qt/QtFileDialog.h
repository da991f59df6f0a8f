#pragma once
// The save dialog through QFileDialog: Qt's own dialog (or the desktop's, where Qt's platform
// theme offers one), owned by the program window it is shown for, asking before it replaces a
// file. An empty folder starts it in the user's documents folder, or the home folder where
// there is none.

#include "platform/window/FileDialog.h"

#include <functional>

class QWidget;

namespace quorvane {

namespace platform::qt {

class QtFileDialogBackend final : public window::FileDialogBackend {
public:
    using OwnerWidget = std::function<QWidget*(window::Window*)>;
    explicit QtFileDialogBackend(OwnerWidget ownerWidget = {});

    std::optional<std::string> chooseSaveFile(window::Window* owner,
                                              const window::SaveFileRequest& request) override;

private:
    OwnerWidget ownerWidget_;
};

} // namespace platform::qt

} // namespace quorvane
