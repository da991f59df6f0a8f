#pragma once
// The platform's own dialog for choosing where a file is saved: Qt's file dialog on Linux, the
// common dialog on Windows. The backend is installable, as the message boxes' is: the programs
// install the platform's, tests a recording one, and without one nothing is chosen.

#include <memory>
#include <optional>
#include <string>

namespace quorvane {

namespace platform::window {

class Window;

struct SaveFileRequest {
    std::string title;      // the dialog's caption
    std::string folder;     // where it starts
    std::string fileName;   // the name it offers
    std::string filterName; // "Biot files"
    std::string extension;  // "biot", without the dot: the filter, and added to a bare name
};

class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // The path chosen (UTF-8), or nothing when the user cancelled. A file that is there is only
    // chosen once the user has agreed to replace it.
    virtual std::optional<std::string> chooseSaveFile(Window* owner,
                                                      const SaveFileRequest& request) = 0;
};

// Shows the dialog through the installed backend, on the owner's thread; nothing without one.
[[nodiscard]] std::optional<std::string> chooseSaveFile(Window* owner,
                                                        const SaveFileRequest& request);

// Installs the backend (null: none), and gives back the one it replaces.
std::unique_ptr<FileDialogBackend>
installFileDialogBackend(std::unique_ptr<FileDialogBackend> backend);

} // namespace platform::window

} // namespace quorvane
