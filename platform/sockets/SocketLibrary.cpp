#include "platform/resources/EqualNoCase.h"
#include "platform/sockets/BuiltinSockets.h"
#include "platform/sockets/SocketApi.h"

#include <dlfcn.h>
#include <link.h>
#include <new>

namespace quorvane {

namespace platform::sockets {
namespace {

// The names that bind the built-in library: the default setting, with or without the
// extension the platform's loader would have added.
constexpr const char* builtinNames[] = {"wsock32.DLL", "wsock32"};

} // namespace

SocketLibrary* SocketLibrary::load(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        return nullptr;
    }
    void* handle = nullptr;
    bool builtin = false;
    for (const char* name : builtinNames) {
        builtin = builtin || resources::equalNoCase(fileName, name);
    }
    if (!builtin) {
        handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return nullptr;
        }
    }
    SocketLibrary* library = new (std::nothrow) SocketLibrary;
    if (library == nullptr) {
        if (handle != nullptr) {
            dlclose(handle);
        }
        return nullptr;
    }
    library->handle_ = handle;
    return library;
}

void SocketLibrary::unload(SocketLibrary* library) {
    if (library == nullptr) {
        return;
    }
    if (library->handle_ != nullptr) {
        dlclose(library->handle_);
    }
    delete library;
}

void* SocketLibrary::symbol(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    if (handle_ == nullptr) {
        return builtinSymbol(name);
    }
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        return nullptr;
    }
    // Only the library's own functions count, as the platform's lookup sees a module's exports
    // alone: dlsym also searches what the library depends on, and would offer the C library's
    // connect for a library that lacks its own.
    link_map* own = nullptr;
    link_map* definer = nullptr;
    Dl_info info{};
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) == 0 ||
        definer != own) {
        return nullptr;
    }
    return address;
}

} // namespace platform::sockets

} // namespace quorvane
