#pragma once
// The socket library as the world links see it: sixteen Winsock 1.1-shaped functions bound at
// run time by file name. The default name "wsock32.DLL" (matched without regard to case) binds
// our built-in implementation over POSIX sockets; any other name is opened as a shared library
// and its sixteen symbols are looked up, so a test can supply a library that lacks one.
//
// WSAAsyncSelect makes a socket non-blocking and posts the window messages of the link
// protocol: wparam the socket, lparam the event in the low 16 bits and the error code in the
// high 16 bits. As on Windows a read event is posted again only after the
// program has called recv on the socket, so a socket with data waiting is not reported twice.

#include <cstdint>

namespace quorvane {

namespace platform::window {
class Window;
}

namespace platform::sockets {

using Socket = uintptr_t;
constexpr Socket invalidSocket = ~Socket(0);
constexpr int socketError = -1;

// Event bits of WSAAsyncSelect, the Windows values.
enum Event : int32_t {
    eventRead = 1,
    eventWrite = 2,
    eventOob = 4,
    eventAccept = 8,
    eventConnect = 16,
    eventClose = 32,
};

// lparam of a notification: the event in the low 16 bits, the error code in the high 16 bits.
constexpr intptr_t selectParam(int32_t event, int32_t error) {
    return static_cast<intptr_t>((static_cast<uint32_t>(error & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(event & 0xFFFF));
}
constexpr int32_t selectEvent(intptr_t lparam) {
    return static_cast<int32_t>(lparam & 0xFFFF);
}
constexpr int32_t selectError(intptr_t lparam) {
    return static_cast<int32_t>((static_cast<uint32_t>(lparam) >> 16) & 0xFFFF);
}

// Error codes of WSAGetLastError, WSAStartup and the notifications; the Windows values.
enum Error : int32_t {
    errorInterrupted = 10004,
    errorBadFile = 10009,
    errorAccessDenied = 10013,
    errorFault = 10014,
    errorInvalidArgument = 10022,
    errorTooManySockets = 10024,
    errorWouldBlock = 10035,
    errorInProgress = 10036,
    errorAlready = 10037,
    errorNotSocket = 10038,
    errorDestinationRequired = 10039,
    errorMessageSize = 10040,
    errorProtocolType = 10041,
    errorNoProtocolOption = 10042,
    errorProtocolNotSupported = 10043,
    errorSocketTypeNotSupported = 10044,
    errorOperationNotSupported = 10045,
    errorFamilyNotSupported = 10047,
    errorAddressInUse = 10048,
    errorAddressNotAvailable = 10049,
    errorNetworkDown = 10050,
    errorNetworkUnreachable = 10051,
    errorNetworkReset = 10052,
    errorConnectionAborted = 10053,
    errorConnectionReset = 10054,
    errorNoBuffers = 10055,
    errorIsConnected = 10056,
    errorNotConnected = 10057,
    errorShutdown = 10058,
    errorTimedOut = 10060,
    errorConnectionRefused = 10061,
    errorNameTooLong = 10063,
    errorHostDown = 10064,
    errorHostUnreachable = 10065,
    errorSystemNotReady = 10091,
    errorVersionNotSupported = 10092,
    errorNotInitialised = 10093,
    errorHostNotFound = 11001,
    errorTryAgain = 11002,
    errorNoRecovery = 11003,
    errorNoData = 11004,
};

// Version 1.1 as WSAStartup takes it: the major number in the low byte, the minor in the high.
constexpr uint16_t version11 = 0x0101;

constexpr int32_t addressFamilyInet = 2;
constexpr int32_t socketStream = 1;
constexpr uint32_t inaddrAny = 0;
constexpr uint32_t inaddrNone = 0xFFFFFFFF;

// The Windows IPv4 address record: family, port and address in network order.
struct SocketAddress {
    int16_t family = addressFamilyInet;
    uint16_t port = 0;    // network byte order
    uint32_t address = 0; // network byte order
    uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddress) == 16, "the IPv4 address record is 16 bytes");

struct HostEntry {
    char* name;
    char** aliases;
    int16_t addressType;
    int16_t length;
    char** addresses; // each 4 bytes in network order, ended by null
};

struct WsaData {
    uint16_t version = 0;
    uint16_t highVersion = 0;
    char description[257] = {};
    char systemStatus[129] = {};
    uint16_t maxSockets = 0;
    uint16_t maxUdpDatagram = 0;
    char* vendorInfo = nullptr;
};

// The sixteen functions, in the order the link manager keeps them.
struct SocketApi {
    int (*WSAGetLastError)() = nullptr;
    int (*WSAAsyncSelect)(Socket s, platform::window::Window* window, uint32_t message,
                          int32_t events) = nullptr;
    int (*WSAStartup)(uint16_t version, WsaData* data) = nullptr;
    int (*WSACleanup)() = nullptr;
    HostEntry* (*gethostbyname)(const char* name) = nullptr;
    int (*gethostname)(char* name, int length) = nullptr;
    int (*closesocket)(Socket s) = nullptr;
    uint32_t (*inet_addr)(const char* text) = nullptr;
    uint16_t (*htons)(uint16_t value) = nullptr;
    int (*recv)(Socket s, char* buffer, int length, int flags) = nullptr;
    int (*send)(Socket s, const char* buffer, int length, int flags) = nullptr;
    Socket (*socket)(int family, int type, int protocol) = nullptr;
    int (*listen)(Socket s, int backlog) = nullptr;
    int (*bind)(Socket s, const SocketAddress* address, int length) = nullptr;
    Socket (*accept)(Socket s, SocketAddress* address, int* length) = nullptr;
    int (*connect)(Socket s, const SocketAddress* address, int length) = nullptr;
};

// Beside the sixteen, two optional functions that the built-in library has and the link manager
// does without, looked up by name:
// - "linkSendState" (SendStateFunction) tells where the bytes given to a connection's socket
//   stand: 0, or socketError when the socket cannot tell;
// - "linkCloseDiscarding" (CloseFunction) closes a socket at once, throwing away whatever it
//   has not yet sent and sending nothing more of it (the other end sees the connection reset).
struct SendState {
    int32_t unacknowledged = 0; // bytes given to the socket that the other end has not yet
                                // acknowledged, sent or not
    int32_t unsent = 0;         // of those, the bytes not yet sent at all
    int32_t peerWindow = -1;    // the bytes the other end last said it would take; -1 unknown
    // How long the other end has acknowledged nothing, in milliseconds; as long as can be while
    // what was sent to it is being sent again.
    int32_t quietMs = 0;
};
using SendStateFunction = int (*)(Socket s, SendState* state);
using CloseFunction = int (*)(Socket s);

// A loaded socket library.
class SocketLibrary {
public:
    // Loads the library of that file name; null when it cannot be loaded.
    [[nodiscard]] static SocketLibrary* load(const char* fileName);
    static void unload(SocketLibrary* library);
    // The function of that name, or null when the library lacks it.
    [[nodiscard]] void* symbol(const char* name) const;

private:
    SocketLibrary() = default;
    void* handle_ = nullptr; // dlopen handle; null for the built-in library
};

} // namespace platform::sockets

} // namespace quorvane
