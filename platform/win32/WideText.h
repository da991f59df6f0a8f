#pragma once
// The program's texts are UTF-8; the system's wide calls take UTF-16.

#include <string>
#include <string_view>

namespace platform::win32 {

[[nodiscard]] std::wstring wideText(std::string_view text);
[[nodiscard]] std::string utf8Text(std::wstring_view text);

} // namespace platform::win32
