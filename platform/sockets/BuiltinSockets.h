#pragma once
// The built-in socket library: the sixteen functions over POSIX sockets with the original
// platform's results and error codes.

namespace platform::sockets {

// The built-in function of that name (names are case-sensitive, as the platform's symbol lookup
// is); null for any other name.
[[nodiscard]] void* builtinSymbol(const char* name);

} // namespace platform::sockets
