#pragma once
// The built-in socket library: the sixteen functions over POSIX sockets with the Windows
// results and error codes, and the two optional ones of SocketApi.h.

#include "platform/sockets/SocketApi.h"

namespace quorvane {

namespace platform::sockets {

// The built-in function of that name (names are case-sensitive, as the platform's symbol lookup
// is); null for any other name.
[[nodiscard]] void* builtinSymbol(const char* name);

// How long a connect on a socket not yet registered for notifications waits before it fails
// with a time-out (WSAETIMEDOUT). Tests shorten it; 0 or less restores the default.
constexpr int defaultConnectTimeoutMs = 5000;
void setConnectTimeoutMs(int timeoutMs);

// The optional "linkSendState" (platform/sockets/SendState.cpp).
int linkSendState(Socket s, SendState* state);

} // namespace platform::sockets

} // namespace quorvane
