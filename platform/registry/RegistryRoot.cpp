// The roots' names, the same for the text store and the real registry.
#include "platform/registry/RegistryStore.h"

namespace quorvane {

namespace platform::registry {

std::string_view rootName(Root root) {
    switch (root) {
    case Root::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Root::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_CURRENT_USER";
}

} // namespace platform::registry

} // namespace quorvane
