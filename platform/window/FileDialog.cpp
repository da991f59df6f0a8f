/*
 * Keeps one save-dialog backend for the whole process; a request reads its pointer under the lock,
 * then runs the dialog without it.
 */
#include "platform/window/FileDialog.h"

#include <mutex>

namespace quorvane {

namespace platform::window {
namespace {

std::mutex backendMutex;
std::unique_ptr<FileDialogBackend> installed; // guarded by backendMutex

} // namespace

std::optional<std::string> chooseSaveFile(Window* owner, const SaveFileRequest& request) {
    FileDialogBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(backendMutex);
        backend = installed.get();
    }
    if (backend == nullptr) {
        // To the caller this is the same as a cancelled dialog.
        return std::nullopt;
    }
    return backend->chooseSaveFile(owner, request);
}

std::unique_ptr<FileDialogBackend>
installFileDialogBackend(std::unique_ptr<FileDialogBackend> backend) {
    std::lock_guard<std::mutex> guard(backendMutex);
    std::swap(installed, backend);
    // After the swap this is the previous backend, or null.
    return backend;
}

} // namespace platform::window

} // namespace quorvane
