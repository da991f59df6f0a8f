#include "platform/resources/Resources.h"

#include "platform/resources/EqualNoCase.h"

namespace quorvane {

namespace platform::resources {

std::span<const uint8_t> findResource(std::string_view type, std::string_view name) {
    for (const EmbeddedResource* r = embeddedResources; r->type != nullptr; ++r) {
        if (equalNoCase(r->type, type) && equalNoCase(r->name, name)) {
            return {r->data, r->size};
        }
    }
    return {};
}

} // namespace platform::resources

} // namespace quorvane
