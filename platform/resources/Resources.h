#pragma once
// Resources embedded into the program at build time from resources/: sounds (type "WAVE"),
// cursors ("CURSOR") and icons ("ICON"). Names are found without regard to case.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

namespace platform::resources {

struct EmbeddedResource {
    const char* type;
    const char* name;
    const unsigned char* data;
    size_t size;
};

// The generated table, ended by an entry whose type is null.
extern const EmbeddedResource embeddedResources[];

// The bytes of the resource, or an empty span when there is none of that type and name.
[[nodiscard]] std::span<const uint8_t> findResource(std::string_view type, std::string_view name);

} // namespace platform::resources

} // namespace quorvane
