// The link manager's life and its binding of the socket library.
//
// The library is bound by file name when networking is on, its sixteen functions looked up into
// `api`; nothing of the network code runs while it is missing, and the user is told once. The
// library pointer is published and withdrawn under linkLock, because the Network Settings dialog
// loads the library for a moment on the user-interface thread while the simulation thread may be
// at its link upkeep. Connect attempts hold their own reference to the library, so unloading it
// never pulls code from under a thread that is still resolving or connecting.
#include "links/LinkManager.h"

#include "biots/Biot.h"
#include "links/LinkAttempt.h"
#include "platform/sockets/LocalInterfaces.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/window/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace quorvane {

namespace sockets = platform::sockets;
using platform::window::MessageButtons;
using platform::window::MessageIcon;

namespace {

constexpr const char* messageCaption = "Quorvane 3.14";
constexpr const char* missingLibraryText =
    "Winsock is required for network operation.\n Unable to find and load 'wsock32.dll'";
constexpr const char* startupFailedFormat = "Unable to start Winsock support (%d).";

template <typename Field>
bool bindFunction(const sockets::SocketLibrary& library, const char* name, Field& field) {
    field = reinterpret_cast<Field>(library.symbol(name));
    return field != nullptr;
}

// Looks the sixteen socket functions up by name; all must be there (none is optional).
bool bindApi(const sockets::SocketLibrary& library, sockets::SocketApi& api) {
    bool complete = true;
    complete &= bindFunction(library, "htons", api.htons);
    complete &= bindFunction(library, "inet_addr", api.inet_addr);
    complete &= bindFunction(library, "WSAStartup", api.WSAStartup);
    complete &= bindFunction(library, "WSACleanup", api.WSACleanup);
    complete &= bindFunction(library, "WSAAsyncSelect", api.WSAAsyncSelect);
    complete &= bindFunction(library, "recv", api.recv);
    complete &= bindFunction(library, "WSAGetLastError", api.WSAGetLastError);
    complete &= bindFunction(library, "send", api.send);
    complete &= bindFunction(library, "closesocket", api.closesocket);
    complete &= bindFunction(library, "socket", api.socket);
    complete &= bindFunction(library, "listen", api.listen);
    complete &= bindFunction(library, "bind", api.bind);
    complete &= bindFunction(library, "accept", api.accept);
    complete &= bindFunction(library, "gethostbyname", api.gethostbyname);
    complete &= bindFunction(library, "gethostname", api.gethostname);
    complete &= bindFunction(library, "connect", api.connect);
    return complete;
}

} // namespace

LinkManager::LinkManager()
    : sendBuffer(538), interfaceAddress(&sockets::firstNonLoopbackAddress),
      attemptGuard(newAttemptGuard(this)) {}

LinkManager::~LinkManager() {
    // From here on a connect attempt that ends only closes its own socket.
    retireAttemptGuard(*attemptGuard);
    stop();
}

LinkManager& theLinkManager() {
    // Lives to the end of the process, never destroyed: the saver window and the connect attempts
    // reach it through this one object, and so does the World's end in an exit handler (the X
    // connection broken), which may run after the static objects are gone. The system closes its
    // sockets when the process ends.
    static LinkManager& manager = *new LinkManager();
    return manager;
}

bool LinkManager::start(platform::window::Window* newWindow, World* newWorld) {
    window = newWindow;
    world = newWorld;
    if (library != nullptr || networkEnabled != 1) {
        return true;
    }
    readSettings();

    sockets::SocketLibrary* loaded = sockets::SocketLibrary::load(libraryName);
    sockets::SocketApi bound;
    if (loaded == nullptr || !bindApi(*loaded, bound)) {
        sockets::SocketLibrary::unload(loaded);
        platform::window::messageBox(newWindow, missingLibraryText, messageCaption,
                                     MessageIcon::Warning, MessageButtons::Ok);
        networkEnabled = 0;
        saveSettings(); // so that the message does not come back at the next start
        return false;
    }

    sockets::WsaData data;
    const int error = bound.WSAStartup(sockets::version11, &data);
    if (error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, startupFailedFormat, error);
        platform::window::messageBox(window, text, messageCaption, MessageIcon::None,
                                     MessageButtons::Ok);
        closeAll();
        bound.WSACleanup();
        sockets::SocketLibrary::unload(loaded);
        networkEnabled = 0; // in memory only: the message comes back at the next start
        return false;
    }

    {
        const platform::threads::ScopedLock guard(*this);
        api = bound;
        library = loaded;
        // Not among the sixteen: a library without them cannot tell where a BIOT is, nor
        // hold back one that is not yet sent.
        sendState = reinterpret_cast<sockets::SendStateFunction>(loaded->symbol("linkSendState"));
        closeDiscarding =
            reinterpret_cast<sockets::CloseFunction>(loaded->symbol("linkCloseDiscarding"));
    }

    learnLocalNames(api);
    return true;
}

void LinkManager::learnLocalNames(const sockets::SocketApi& bound) {
    localHostName[0] = '\0';
    localAddress[0] = '\0';
    if (bound.gethostname(localHostName, int(sizeof localHostName)) != 0) {
        localHostName[0] = '\0';
        return;
    }
    localHostName[sizeof localHostName - 1] = '\0';
    const sockets::HostEntry* host = bound.gethostbyname(localHostName);
    if (host != nullptr && host->addresses != nullptr && host->addresses[0] != nullptr) {
        uint32_t address = 0;
        std::memcpy(&address, host->addresses[0], sizeof address);
        address = reachableAddress(address, interfaceAddress);
        const auto* b = reinterpret_cast<const unsigned char*>(&address);
        std::snprintf(localAddress, sizeof localAddress, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    }
}

void LinkManager::lookUpLocalHost() {
    sockets::SocketLibrary* loaded = sockets::SocketLibrary::load(libraryName);
    sockets::SocketApi bound;
    sockets::WsaData data;
    if (loaded != nullptr && bindApi(*loaded, bound) &&
        bound.WSAStartup(sockets::version11, &data) == 0) {
        learnLocalNames(bound);
        bound.WSACleanup();
    }
    sockets::SocketLibrary::unload(loaded);
}

void LinkManager::stop() {
    sockets::SocketLibrary* loaded = nullptr;
    {
        const platform::threads::ScopedLock guard(*this);
        if (library == nullptr) {
            return;
        }
        closeAll();
        api.WSACleanup();
        loaded = library;
        library = nullptr;
        sendState = nullptr;
        closeDiscarding = nullptr;
        listenFailed = 0;
    }
    unloadWhenIdle(*attemptGuard, loaded);
}

uint32_t LinkManager::reachableAddress(uint32_t resolved, uint32_t (*lookup)()) {
    const auto* b = reinterpret_cast<const unsigned char*>(&resolved);
    if (b[0] != 127 || lookup == nullptr) {
        return resolved;
    }
    // Only this computer could reach a loopback address: show what the network knows it by.
    const uint32_t outward = lookup();
    return outward != 0 ? outward : resolved;
}

void LinkManager::describeLocalHost(char* text, int32_t capacity) const {
    if (text == nullptr || capacity <= 0) {
        return;
    }
    // The other user needs the address and the port to link to this world.
    if (localAddress[0] != '\0') {
        std::snprintf(text, size_t(capacity), "%s (%s), port %u", localHostName, localAddress,
                      unsigned(ports[4]));
    } else {
        std::snprintf(text, size_t(capacity), "%s, port %u", localHostName, unsigned(ports[4]));
    }
}

} // namespace quorvane
