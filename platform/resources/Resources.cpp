#include "platform/resources/Resources.h"

#include <cctype>

namespace platform::resources {
namespace {

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::span<const uint8_t> findResource(std::string_view type, std::string_view name) {
    for (const EmbeddedResource* r = embeddedResources; r->type != nullptr; ++r) {
        if (equalNoCase(r->type, type) && equalNoCase(r->name, name)) {
            return {r->data, r->size};
        }
    }
    return {};
}

} // namespace platform::resources
