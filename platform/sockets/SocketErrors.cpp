#include "platform/sockets/SocketErrors.h"

#include "platform/sockets/SocketApi.h"

#include <cerrno>

namespace quorvane {

namespace platform::sockets {
namespace {

thread_local int threadLastError = 0;

} // namespace

int winsockError(int posixError) {
    switch (posixError) {
    case 0:
        return 0;
    case EINTR:
        return errorInterrupted;
    case EBADF:
    case ENOTSOCK:
        return errorNotSocket;
    case EACCES:
    case EPERM:
        return errorAccessDenied;
    case EFAULT:
        return errorFault;
    case EINVAL:
        return errorInvalidArgument;
    case EMFILE:
    case ENFILE:
        return errorTooManySockets;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: // a non-blocking connect under way: Winsock says "would block"
        return errorWouldBlock;
    case EALREADY:
        return errorAlready;
    case EDESTADDRREQ:
        return errorDestinationRequired;
    case EMSGSIZE:
        return errorMessageSize;
    case EPROTOTYPE:
        return errorProtocolType;
    case ENOPROTOOPT:
        return errorNoProtocolOption;
    case EPROTONOSUPPORT:
        return errorProtocolNotSupported;
    case ESOCKTNOSUPPORT:
        return errorSocketTypeNotSupported;
    case EOPNOTSUPP:
        return errorOperationNotSupported;
    case EAFNOSUPPORT:
    case EPFNOSUPPORT:
        return errorFamilyNotSupported;
    case EADDRINUSE:
        return errorAddressInUse;
    case EADDRNOTAVAIL:
        return errorAddressNotAvailable;
    case ENETDOWN:
        return errorNetworkDown;
    case ENETUNREACH:
        return errorNetworkUnreachable;
    case ENETRESET:
        return errorNetworkReset;
    case ECONNABORTED:
        return errorConnectionAborted;
    case ECONNRESET:
    case EPIPE: // the peer is gone; Winsock reports the reset
        return errorConnectionReset;
    case ENOBUFS:
    case ENOMEM:
        return errorNoBuffers;
    case EISCONN:
        return errorIsConnected;
    case ENOTCONN:
        return errorNotConnected;
    case ESHUTDOWN:
        return errorShutdown;
    case ETIMEDOUT:
        return errorTimedOut;
    case ECONNREFUSED:
        return errorConnectionRefused;
    case ENAMETOOLONG:
        return errorNameTooLong;
    case EHOSTDOWN:
        return errorHostDown;
    case EHOSTUNREACH:
        return errorHostUnreachable;
    default:
        return errorNetworkDown;
    }
}

void setLastError(int code) {
    threadLastError = code;
}

int lastError() {
    return threadLastError;
}

} // namespace platform::sockets

} // namespace quorvane
