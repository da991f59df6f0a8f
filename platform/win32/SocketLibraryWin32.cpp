// The socket library on Windows is the real one: the file the setting names ("wsock32.DLL" by
// default) is loaded with LoadLibrary and its sixteen functions found with GetProcAddress.
//
// Three of them meet our own types and are bound through small adapters:
// - WSAAsyncSelect posts to a platform window, not to an HWND. Every socket is selected for a
//   hidden message-only window on a relay thread of ours, under one relay message; the relay
//   looks the socket up in its table and posts the notification, unchanged, to the window and
//   with the message the caller asked for.
// - closesocket forgets the socket's entry under the table's lock first, so once it returns
//   nothing more is posted for it, even if Winsock had already queued a notification.
// - WSAStartup fills the platform's WSADATA, whose fields a 64-bit Windows orders differently;
//   the adapter copies them into our record.
// Nothing here is linked against a socket library: only the one the setting names is loaded. An
// adapter's own failure is set with SetLastError, which is where every socket library keeps the
// error that WSAGetLastError reports.
#include "platform/sockets/SocketApi.h"
#include "platform/win32/WideText.h"
#include "platform/window/Window.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <winsock2.h>
// winsock2.h before windows.h, which would bring the older winsock.h.
#include <windows.h>

namespace quorvane {

namespace platform::sockets {

namespace {

using RealAsyncSelect = int(WINAPI*)(SOCKET, HWND, u_int, long);
using RealStartup = int(WINAPI*)(WORD, LPWSADATA);
using RealClose = int(WINAPI*)(SOCKET);

constexpr UINT relayMessage = WM_APP + 1;
constexpr const wchar_t* relayClassName = L"QuorvaneSocketRelay";

struct Target {
    platform::window::Window* window = nullptr;
    uint32_t message = 0;
};

// The relay thread, its window and the table of selected sockets. It lives until the process
// ends, as the sockets may be closed from destructors of other global objects.
class Relay {
public:
    static Relay& instance() {
        static Relay* relay = new Relay; // never destroyed: see above
        return *relay;
    }

    // The relay's window, started with the first call; null when it cannot be made.
    HWND window() {
        std::unique_lock guard(mutex_);
        if (!started_) {
            started_ = true;
            std::thread(&Relay::run, this).detach();
        }
        readyChanged_.wait(guard, [this] { return ready_; });
        return window_;
    }

    void set(SOCKET s, Target target) {
        std::lock_guard guard(mutex_);
        targets_[s] = target;
    }
    void forget(SOCKET s) {
        std::lock_guard guard(mutex_);
        targets_.erase(s);
    }
    // closesocket under the table's lock, so the relay never posts for a closed socket.
    int closeAndForget(RealClose close, SOCKET s) {
        std::lock_guard guard(mutex_);
        targets_.erase(s);
        return close(s);
    }

private:
    Relay() = default;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == relayMessage) {
            instance().forward(static_cast<SOCKET>(wparam), lparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void forward(SOCKET s, LPARAM lparam) {
        std::lock_guard guard(mutex_);
        auto found = targets_.find(s);
        if (found != targets_.end()) {
            found->second.window->postMessage(found->second.message, static_cast<uintptr_t>(s),
                                              static_cast<intptr_t>(lparam));
        }
    }

    void run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = relayClassName;
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, relayClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
        {
            std::lock_guard guard(mutex_);
            window_ = window;
            ready_ = true;
        }
        readyChanged_.notify_all();
        if (window == nullptr) {
            return;
        }
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    }

    std::mutex mutex_;
    std::condition_variable readyChanged_;
    bool started_ = false;
    bool ready_ = false;
    HWND window_ = nullptr;
    std::map<SOCKET, Target> targets_;
};

// The real functions of the library loaded last; the adapters call these. The link manager
// keeps one library loaded at a time.
std::atomic<RealAsyncSelect> realAsyncSelect{nullptr};
std::atomic<RealStartup> realStartup{nullptr};
std::atomic<RealClose> realClose{nullptr};

int asyncSelect(Socket s, platform::window::Window* window, uint32_t message, int32_t events) {
    RealAsyncSelect real = realAsyncSelect.load();
    HWND relay = Relay::instance().window();
    if (real == nullptr || relay == nullptr) {
        SetLastError(WSAENETDOWN);
        return socketError;
    }
    const auto socket = static_cast<SOCKET>(s);
    if (events == 0 || window == nullptr) {
        Relay::instance().forget(socket);
        return real(socket, relay, 0, 0);
    }
    // The entry first: a notification may come before the call returns.
    Relay::instance().set(socket, Target{window, message});
    const int result = real(socket, relay, relayMessage, events);
    if (result != 0) {
        Relay::instance().forget(socket);
    }
    return result;
}

int closeSocket(Socket s) {
    RealClose real = realClose.load();
    if (real == nullptr) {
        SetLastError(WSANOTINITIALISED);
        return socketError;
    }
    return Relay::instance().closeAndForget(real, static_cast<SOCKET>(s));
}

int startup(uint16_t version, WsaData* data) {
    RealStartup real = realStartup.load();
    if (real == nullptr) {
        return WSASYSNOTREADY;
    }
    WSADATA own{};
    const int error = real(version, &own);
    if (error == 0 && data != nullptr) {
        data->version = own.wVersion;
        data->highVersion = own.wHighVersion;
        std::memcpy(data->description, own.szDescription, sizeof data->description);
        std::memcpy(data->systemStatus, own.szSystemStatus, sizeof data->systemStatus);
        data->maxSockets = own.iMaxSockets;
        data->maxUdpDatagram = own.iMaxUdpDg;
        data->vendorInfo = own.lpVendorInfo;
    }
    return error;
}

// The platform's records are the ones the table was shaped after.
static_assert(sizeof(SocketAddress) == sizeof(sockaddr_in), "an IPv4 address record");
static_assert(sizeof(HostEntry) == sizeof(hostent), "a host entry");
static_assert(sizeof(Socket) == sizeof(SOCKET), "a socket handle");
static_assert(sizeof(WsaData) == sizeof(WSADATA), "the start-up record");

} // namespace

SocketLibrary* SocketLibrary::load(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        return nullptr;
    }
    HMODULE module = LoadLibraryW(platform::win32::wideText(fileName).c_str());
    if (module == nullptr) {
        return nullptr;
    }
    SocketLibrary* library = new (std::nothrow) SocketLibrary;
    if (library == nullptr) {
        FreeLibrary(module);
        return nullptr;
    }
    library->handle_ = module;
    return library;
}

void SocketLibrary::unload(SocketLibrary* library) {
    if (library == nullptr) {
        return;
    }
    FreeLibrary(static_cast<HMODULE>(library->handle_));
    delete library;
}

void* SocketLibrary::symbol(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (address == nullptr) {
        return nullptr;
    }
    auto* raw = reinterpret_cast<void*>(address);
    if (std::strcmp(name, "WSAAsyncSelect") == 0) {
        realAsyncSelect.store(reinterpret_cast<RealAsyncSelect>(raw));
        return reinterpret_cast<void*>(&asyncSelect);
    }
    if (std::strcmp(name, "closesocket") == 0) {
        realClose.store(reinterpret_cast<RealClose>(raw));
        return reinterpret_cast<void*>(&closeSocket);
    }
    if (std::strcmp(name, "WSAStartup") == 0) {
        realStartup.store(reinterpret_cast<RealStartup>(raw));
        return reinterpret_cast<void*>(&startup);
    }
    return raw;
}

} // namespace platform::sockets

} // namespace quorvane
