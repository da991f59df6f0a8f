#pragma once
// Names that Windows compares without regard to case: a resource's type and name, a registry
// key's and value's, a socket library's file name, the labels of a host name. Only the ASCII
// letters fold, whatever the C library's locale, so a byte of a longer character never equals a
// letter. It lives in the lowest layer of platform/, where every backend can reach it.

#include <cstddef>
#include <string_view>

namespace quorvane {

namespace platform::resources {

[[nodiscard]] constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace platform::resources

} // namespace quorvane
