#include "platform/window/MessageBox.h"

#include "platform/window/Window.h"

#include <cstdio>
#include <mutex>

namespace quorvane {

namespace platform::window {
namespace {

std::mutex backendMutex;
std::unique_ptr<MessageBoxBackend> installed; // guarded by backendMutex

} // namespace

MessageAnswer messageBox(Window* owner, const std::string& text, const std::string& caption,
                         MessageIcon icon, MessageButtons buttons) {
    // Asked for on another thread than the owner's: the owner shows it, and nobody waits.
    if (owner != nullptr && buttons == MessageButtons::Ok &&
        owner->showMessageBoxLater(text, caption, icon)) {
        return MessageAnswer::Ok;
    }
    MessageBoxBackend* backend = nullptr;
    {
        std::lock_guard<std::mutex> guard(backendMutex);
        backend = installed.get();
    }
    if (backend != nullptr) {
        return backend->show(owner, text, caption, icon, buttons);
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

void installMessageBoxBackend(std::unique_ptr<MessageBoxBackend> backend) {
    std::lock_guard<std::mutex> guard(backendMutex);
    installed = std::move(backend);
}

} // namespace platform::window

} // namespace quorvane
