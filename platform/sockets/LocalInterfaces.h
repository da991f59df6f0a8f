#pragma once
// This computer's own network interfaces.

#include <cstdint>

namespace quorvane {

namespace platform::sockets {

// The IPv4 address of the first interface that is up and not a loopback, in network byte
// order; 0 when there is none.
[[nodiscard]] uint32_t firstNonLoopbackAddress();

} // namespace platform::sockets

} // namespace quorvane
