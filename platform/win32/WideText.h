#pragma once
// The program's texts are UTF-8; the system's wide calls take UTF-16. Every path goes through
// the wide calls, so a folder named outside the ANSI code page ("C:\Тест Quorvane") is found.

#include <cstdio>
#include <string>
#include <string_view>

namespace quorvane {

namespace platform::win32 {

[[nodiscard]] std::wstring wideText(std::string_view text);
[[nodiscard]] std::string utf8Text(std::wstring_view text);

// std::fopen for a UTF-8 path.
[[nodiscard]] std::FILE* openFile(const std::string& path, const wchar_t* mode);

} // namespace platform::win32

} // namespace quorvane
