#include "platform/sockets/BuiltinSockets.h"

#include "platform/resources/EqualNoCase.h"
#include "platform/sockets/SocketApi.h"
#include "platform/sockets/SocketErrors.h"
#include "platform/sockets/SocketNotices.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane {

namespace platform::sockets {
namespace {

constexpr int maxHostAddresses = 16;   // addresses kept in one host entry
constexpr int maxHostNameLength = 255; // characters of a host name, as DNS allows
constexpr uint16_t maxSocketsReported = 32767;
constexpr uint16_t maxUdpDatagramReported = 65467; // bytes, the largest IPv4 UDP payload
constexpr int32_t allEvents =
    eventRead | eventWrite | eventOob | eventAccept | eventConnect | eventClose;

std::atomic<int> startupCount{0};

int fail(int code) {
    setLastError(code);
    return socketError;
}

int failErrno() {
    return fail(winsockError(errno));
}

bool toFd(Socket s, int& fd) {
    if (s > static_cast<Socket>(INT_MAX)) {
        setLastError(errorNotSocket);
        return false;
    }
    fd = static_cast<int>(s);
    return true;
}

// True when name is label or ends in "." + label, ignoring case and one trailing dot.
bool inSpecialDomain(const char* name, const char* label) {
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '.') {
        --length;
    }
    size_t labelLength = std::strlen(label);
    if (length < labelLength) {
        return false;
    }
    char tail[16] = {};
    if (labelLength >= sizeof(tail)) {
        return false;
    }
    std::memcpy(tail, name + length - labelLength, labelLength);
    if (!resources::equalNoCase(tail, label)) {
        return false;
    }
    return length == labelLength || name[length - labelLength - 1] == '.';
}

// Copies text into a field of size bytes, cut short when it must be, always ended by a zero.
void copyText(char* field, size_t size, const char* text) {
    size_t length = strnlen(text, size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

bool toPosixAddress(const SocketAddress* address, int length, sockaddr_in& out) {
    if (address == nullptr || length < static_cast<int>(sizeof(SocketAddress))) {
        setLastError(errorFault);
        return false;
    }
    if (address->family != addressFamilyInet) {
        setLastError(errorFamilyNotSupported);
        return false;
    }
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = address->port;
    out.sin_addr.s_addr = address->address;
    return true;
}

// A link between two worlds must notice when the network between them has gone, and carry on
// soon after it is back. While a connection is idle the kernel asks the other end every second
// (keep-alive probes), so a peer that is there keeps answering; where the kernel lets the
// retransmission back-off be capped, it is capped at a second, so that a connection that waited
// out an outage sends again within a second of the network's return, and it is given up only
// after a minute without any answer. Elsewhere the back-off grows to minutes, and a connection
// is given up after ten seconds without an answer instead, so that the worlds link anew (and at
// once) when the network is back. Small messages go out as they are written, not held back
// until what went before is acknowledged, so that a reply written before a link is reset has
// left by then. Best effort: a socket that takes none of these works as ever.
#ifndef TCP_RTO_MAX_MS
#define TCP_RTO_MAX_MS 44 // Linux 6.15 and later
#endif
constexpr int keepAliveIdleS = 1;
constexpr int keepAliveIntervalS = 1;
constexpr int keepAliveProbes = 10;
constexpr int retransmitCapMs = 1000;
constexpr unsigned giveUpCappedMs = 60000;
constexpr unsigned giveUpUncappedMs = 10000;

void keepLinkAlive(int fd) {
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepAliveIdleS, sizeof keepAliveIdleS);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepAliveIntervalS,
                     sizeof keepAliveIntervalS);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepAliveProbes, sizeof keepAliveProbes);
    const bool capped =
        setsockopt(fd, IPPROTO_TCP, TCP_RTO_MAX_MS, &retransmitCapMs, sizeof retransmitCapMs) == 0;
    const unsigned giveUp = capped ? giveUpCappedMs : giveUpUncappedMs;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &giveUp, sizeof giveUp);
}

// ---- the sixteen functions ----

int wsaGetLastError() {
    return lastError();
}

int wsaAsyncSelect(Socket s, platform::window::Window* window, uint32_t message, int32_t events) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    if ((events & ~allEvents) != 0 || (events != 0 && window == nullptr)) {
        return fail(errorInvalidArgument);
    }
    int type = 0;
    socklen_t typeLength = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) {
        return failErrno();
    }
    // The socket stays non-blocking even when the registration is removed, as on Windows.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return failErrno();
    }
    int error = SocketNotices::instance().select(fd, window, message, events);
    return error == 0 ? 0 : fail(error);
}

int wsaStartup(uint16_t version, WsaData* data) {
    if (data == nullptr) {
        return errorFault;
    }
    const uint16_t major = version & 0xFF;
    const uint16_t minor = version >> 8;
    if (major < 1) {
        return errorVersionNotSupported;
    }
    // We offer 1.1: a caller asking for more gets 1.1 and decides whether that will do.
    const bool above = major > 1 || minor > 1;
    *data = WsaData{};
    data->version = above ? version11 : version;
    data->highVersion = version11;
    copyText(data->description, sizeof(data->description), "Quorvane sockets 1.1 over POSIX");
    copyText(data->systemStatus, sizeof(data->systemStatus), "Running");
    data->maxSockets = maxSocketsReported;
    data->maxUdpDatagram = maxUdpDatagramReported;
    startupCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int wsaCleanup() {
    int count = startupCount.load(std::memory_order_relaxed);
    do {
        if (count <= 0) {
            return fail(errorNotInitialised);
        }
    } while (!startupCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed));
    if (count == 1) {
        // The sockets themselves stay open: their owners close them, and a connect still running
        // on another thread must not find its descriptor closed and reused under it.
        SocketNotices::instance().forgetAll();
    }
    return 0;
}

struct HostStorage {
    HostEntry entry{};
    char name[maxHostNameLength + 1] = {};
    char* aliases[1] = {nullptr};
    char addressBytes[maxHostAddresses][4] = {};
    char* addressList[maxHostAddresses + 1] = {};
};

thread_local HostStorage hostStorage;

HostEntry* fillHostEntry(const char* name, const uint32_t* addresses, int count) {
    HostStorage& storage = hostStorage;
    copyText(storage.name, sizeof(storage.name), name);
    storage.aliases[0] = nullptr;
    for (int i = 0; i < count; ++i) {
        std::memcpy(storage.addressBytes[i], &addresses[i], 4);
        storage.addressList[i] = storage.addressBytes[i];
    }
    storage.addressList[count] = nullptr;
    storage.entry.name = storage.name;
    storage.entry.aliases = storage.aliases;
    storage.entry.addressType = addressFamilyInet;
    storage.entry.length = 4;
    storage.entry.addresses = storage.addressList;
    return &storage.entry;
}

int winsockResolverError(int code) {
    switch (code) {
    case EAI_NONAME:
        return errorHostNotFound;
    case EAI_AGAIN:
        return errorTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return errorNoData;
    case EAI_MEMORY:
        return errorNoBuffers;
    case EAI_SYSTEM:
        return winsockError(errno);
    default:
        return errorNoRecovery;
    }
}

HostEntry* wsaGethostbyname(const char* name) {
    char localName[maxHostNameLength + 1] = {};
    if (name == nullptr) {
        // As Windows does, no name means this computer.
        if (::gethostname(localName, sizeof(localName) - 1) != 0) {
            setLastError(winsockError(errno));
            return nullptr;
        }
        name = localName;
    }
    // Names the resolver must answer itself, at once, without asking the network.
    if (inSpecialDomain(name, "invalid")) {
        setLastError(errorHostNotFound);
        return nullptr;
    }
    if (inSpecialDomain(name, "localhost")) {
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        return fillHostEntry(name, &loopback, 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* results = nullptr;
    int code = getaddrinfo(name, nullptr, &hints, &results);
    if (code != 0) {
        setLastError(winsockResolverError(code));
        return nullptr;
    }
    uint32_t addresses[maxHostAddresses] = {};
    int count = 0;
    for (const addrinfo* r = results; r != nullptr && count < maxHostAddresses; r = r->ai_next) {
        if (r->ai_family != AF_INET || r->ai_addr == nullptr ||
            r->ai_addrlen < sizeof(sockaddr_in)) {
            continue;
        }
        uint32_t address = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (int i = 0; i < count; ++i) {
            seen = seen || addresses[i] == address;
        }
        if (!seen) {
            addresses[count++] = address;
        }
    }
    HostEntry* entry = nullptr;
    if (count > 0) {
        const char* canonical = results->ai_canonname != nullptr ? results->ai_canonname : name;
        entry = fillHostEntry(canonical, addresses, count);
    } else {
        setLastError(errorNoData);
    }
    freeaddrinfo(results);
    return entry;
}

int wsaGethostname(char* name, int length) {
    if (name == nullptr || length <= 0) {
        return fail(errorFault);
    }
    char buffer[maxHostNameLength + 1] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
        return failErrno();
    }
    size_t size = std::strlen(buffer) + 1;
    if (size > static_cast<size_t>(length)) {
        return fail(errorFault);
    }
    std::memcpy(name, buffer, size);
    return 0;
}

int wsaClosesocket(Socket s) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    int error = SocketNotices::instance().closeSocket(fd);
    return error == 0 ? 0 : fail(winsockError(error));
}

// A close with a linger time of zero: what has not been sent is thrown away, nothing is sent
// again, and the other end is told with a reset.
int linkCloseDiscarding(Socket s) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    const linger discard{1, 0};
    (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &discard, sizeof discard);
    return wsaClosesocket(s);
}

uint32_t wsaInetAddr(const char* text) {
    if (text == nullptr) {
        return inaddrNone;
    }
    return ::inet_addr(text);
}

uint16_t wsaHtons(uint16_t value) {
    return htons(value);
}

int wsaRecv(Socket s, char* buffer, int length, int flags) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        return fail(errorFault);
    }
    int posixFlags = ((flags & 1) != 0 ? MSG_OOB : 0) | ((flags & 2) != 0 ? MSG_PEEK : 0);
    ssize_t got = 0;
    do {
        got = ::recv(fd, buffer, static_cast<size_t>(length), posixFlags);
    } while (got < 0 && errno == EINTR);
    int error = got < 0 ? errno : 0;
    SocketNotices::instance().noteReceive(fd);
    if (got < 0) {
        return fail(winsockError(error));
    }
    return static_cast<int>(got);
}

int wsaSend(Socket s, const char* buffer, int length, int flags) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    if (length < 0 || (buffer == nullptr && length > 0)) {
        return fail(errorFault);
    }
    // A peer that has gone must give an error here, never the signal that ends the process.
    int posixFlags =
        MSG_NOSIGNAL | ((flags & 1) != 0 ? MSG_OOB : 0) | ((flags & 4) != 0 ? MSG_DONTROUTE : 0);
    ssize_t sent = 0;
    do {
        sent = ::send(fd, buffer, static_cast<size_t>(length), posixFlags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            SocketNotices::instance().noteSendBlocked(fd);
        }
        return fail(winsockError(error));
    }
    return static_cast<int>(sent);
}

Socket wsaSocket(int family, int type, int protocol) {
    if (family != addressFamilyInet) {
        setLastError(errorFamilyNotSupported);
        return invalidSocket;
    }
    if (type != socketStream) {
        setLastError(errorSocketTypeNotSupported);
        return invalidSocket;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        setLastError(errorProtocolNotSupported);
        return invalidSocket;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        setLastError(winsockError(errno));
        return invalidSocket;
    }
    SocketNotices::instance().noteCreated(fd);
    return static_cast<Socket>(fd);
}

int wsaListen(Socket s, int backlog) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return socketError;
    }
    if (::listen(fd, backlog) != 0) {
        return failErrno();
    }
    SocketNotices::instance().noteListening(fd);
    return 0;
}

int wsaBind(Socket s, const SocketAddress* address, int length) {
    int fd = -1;
    sockaddr_in posix{};
    if (!toFd(s, fd) || !toPosixAddress(address, length, posix)) {
        return socketError;
    }
    // Only listening sockets are bound here: a restarted world must be able to listen on its
    // port again at once, while the old connections linger in their closing states.
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        return failErrno();
    }
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&posix), sizeof(posix)) == 0 ? 0
                                                                                     : failErrno();
}

Socket wsaAccept(Socket s, SocketAddress* address, int* length) {
    int fd = -1;
    if (!toFd(s, fd)) {
        return invalidSocket;
    }
    if (address != nullptr &&
        (length == nullptr || *length < static_cast<int>(sizeof(SocketAddress)))) {
        setLastError(errorFault);
        return invalidSocket;
    }
    // The accepted socket keeps the listening socket's blocking mode, as on Windows.
    int listenFlags = fcntl(fd, F_GETFL);
    int flags = SOCK_CLOEXEC;
    if (listenFlags >= 0 && (listenFlags & O_NONBLOCK) != 0) {
        flags |= SOCK_NONBLOCK;
    }
    sockaddr_in peer{};
    socklen_t peerLength = sizeof(peer);
    int accepted = -1;
    do {
        peerLength = sizeof(peer);
        accepted = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, flags);
    } while (accepted < 0 && errno == EINTR);
    int error = accepted < 0 ? errno : 0;
    SocketNotices::instance().noteAccept(fd);
    if (accepted < 0) {
        setLastError(winsockError(error));
        return invalidSocket;
    }
    SocketNotices::instance().noteAccepted(accepted);
    keepLinkAlive(accepted);
    if (address != nullptr) {
        *address = SocketAddress{};
        address->family = addressFamilyInet;
        address->port = peer.sin_port;
        address->address = peer.sin_addr.s_addr;
        *length = static_cast<int>(sizeof(SocketAddress));
    }
    return static_cast<Socket>(accepted);
}

// A blocking connect waits at most this long. The kernel's own limit is minutes when a host
// drops every packet, and an attempt that long would keep its side from trying again.
std::atomic<int> connectTimeoutMs{defaultConnectTimeoutMs};

// The outcome of a connect in progress on fd, waiting at most timeoutMs: 0, or an errno value.
int awaitConnect(int fd, int timeoutMs) {
    pollfd entry{fd, POLLOUT, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        ready = ::poll(&entry, 1, int(std::max<long long>(0, left)));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    if (ready < 0) {
        return errno;
    }
    if (ready == 0) {
        return ETIMEDOUT;
    }
    int error = 0;
    socklen_t errorLength = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) {
        return errno;
    }
    return error;
}

int wsaConnect(Socket s, const SocketAddress* address, int length) {
    int fd = -1;
    sockaddr_in posix{};
    if (!toFd(s, fd) || !toPosixAddress(address, length, posix)) {
        return socketError;
    }
    SocketNotices& notices = SocketNotices::instance();
    notices.noteConnectStarting(fd);
    // A socket not yet registered for notifications blocks: its connect is made without blocking
    // and waited for here, so that the wait has a limit.
    const int flags = fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (blocking) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&posix), sizeof(posix)) != 0) {
        error = errno;
        if (blocking && (error == EINPROGRESS || error == EINTR)) {
            error = awaitConnect(fd, connectTimeoutMs.load());
        }
    }
    if (blocking) {
        fcntl(fd, F_SETFL, flags);
    }
    if (error == EINPROGRESS) {
        notices.noteConnecting(fd);
        return fail(errorWouldBlock);
    }
    if (error != 0) {
        notices.noteConnectFailed(fd);
        return fail(winsockError(error));
    }
    notices.noteConnected(fd);
    keepLinkAlive(fd);
    return 0;
}

// The table's order is the link manager's; the compiler checks each signature against it.
const SocketApi builtinApi = {
    &wsaGetLastError, &wsaAsyncSelect, &wsaStartup, &wsaCleanup, &wsaGethostbyname, &wsaGethostname,
    &wsaClosesocket,  &wsaInetAddr,    &wsaHtons,   &wsaRecv,    &wsaSend,          &wsaSocket,
    &wsaListen,       &wsaBind,        &wsaAccept,  &wsaConnect,
};

template <typename Function>
void* address(Function* function) {
    return reinterpret_cast<void*>(function);
}

} // namespace

void setConnectTimeoutMs(int timeoutMs) {
    connectTimeoutMs.store(timeoutMs > 0 ? timeoutMs : defaultConnectTimeoutMs);
}

void* builtinSymbol(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    struct Named {
        const char* name;
        void* function;
    };
    const Named functions[] = {
        {"WSAGetLastError", address(builtinApi.WSAGetLastError)},
        {"WSAAsyncSelect", address(builtinApi.WSAAsyncSelect)},
        {"WSAStartup", address(builtinApi.WSAStartup)},
        {"WSACleanup", address(builtinApi.WSACleanup)},
        {"gethostbyname", address(builtinApi.gethostbyname)},
        {"gethostname", address(builtinApi.gethostname)},
        {"closesocket", address(builtinApi.closesocket)},
        {"inet_addr", address(builtinApi.inet_addr)},
        {"htons", address(builtinApi.htons)},
        {"recv", address(builtinApi.recv)},
        {"send", address(builtinApi.send)},
        {"socket", address(builtinApi.socket)},
        {"listen", address(builtinApi.listen)},
        {"bind", address(builtinApi.bind)},
        {"accept", address(builtinApi.accept)},
        {"connect", address(builtinApi.connect)},
        // Not among the sixteen: the link manager asks for these, and does without them.
        {"linkSendState", address(&linkSendState)},
        {"linkCloseDiscarding", address(&linkCloseDiscarding)},
    };
    for (const Named& entry : functions) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.function;
        }
    }
    return nullptr;
}

} // namespace platform::sockets

} // namespace quorvane
