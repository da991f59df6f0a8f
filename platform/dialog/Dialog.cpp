#include "platform/dialog/Dialog.h"

#include "platform/dialog/HeadlessDialog.h"

#include <mutex>

namespace platform::dialog {
namespace {

std::mutex backendMutex;
std::unique_ptr<DialogBackend>& backendSlot() {
    static std::unique_ptr<DialogBackend> backend;
    return backend;
}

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
        if (!backendSlot()) {
            backendSlot() = std::make_unique<HeadlessDialogBackend>();
        }
        backend = backendSlot().get();
    }
    // Not under the lock: a dialog may open another one from its procedure.
    return backend->runModal(dialogTemplate, procedure, owner);
}

std::unique_ptr<DialogBackend> installDialogBackend(std::unique_ptr<DialogBackend> backend) {
    std::lock_guard<std::mutex> guard(backendMutex);
    std::unique_ptr<DialogBackend> previous = std::move(backendSlot());
    backendSlot() = std::move(backend);
    return previous;
}

} // namespace platform::dialog
