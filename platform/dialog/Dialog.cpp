#include "platform/dialog/Dialog.h"

#include "platform/dialog/HeadlessDialog.h"

#include <mutex>
#include <utility>

namespace quorvane {

namespace platform::dialog {
namespace {

std::mutex backendMutex;
std::unique_ptr<DialogBackend> installed; // guarded by backendMutex

} // namespace

const ControlTemplate* DialogTemplate::control(int32_t controlId) const {
    if (controlId == idStatic) {
        return nullptr;
    }
    for (const ControlTemplate& c : controls) {
        if (c.id == controlId) {
            return &c;
        }
    }
    return nullptr;
}

int32_t runModal(const DialogTemplate& dialogTemplate, DialogProcedure& procedure,
                 window::Window* owner) {
    DialogBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(backendMutex);
        if (!installed) {
            installed = std::make_unique<HeadlessDialogBackend>();
        }
        backend = installed.get();
    }
    // Not under the lock: a dialog may open another one from its procedure.
    return backend->runModal(dialogTemplate, procedure, owner);
}

std::unique_ptr<DialogBackend> installDialogBackend(std::unique_ptr<DialogBackend> backend) {
    std::lock_guard<std::mutex> guard(backendMutex);
    std::swap(installed, backend);
    return backend;
}

} // namespace platform::dialog

} // namespace quorvane
