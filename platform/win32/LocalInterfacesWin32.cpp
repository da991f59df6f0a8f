// The interfaces come from the IP helper library, loaded only when a running link asks: a world
// without links loads nothing of the network, whichever socket library the settings name.
#include "platform/sockets/LocalInterfaces.h"

// winsock2.h must come before the other Windows headers.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on
#include <vector>

namespace quorvane {

namespace platform::sockets {

namespace {

using GetAdapters = ULONG(WINAPI*)(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG*);

GetAdapters adaptersFunction() {
    // Loaded once and kept for the process, like the system's own libraries.
    static const GetAdapters function = [] {
        HMODULE library = LoadLibraryW(L"iphlpapi.dll");
        return library == nullptr ? nullptr
                                  : reinterpret_cast<GetAdapters>(reinterpret_cast<void*>(
                                        GetProcAddress(library, "GetAdaptersAddresses")));
    }();
    return function;
}

} // namespace

uint32_t firstNonLoopbackAddress() {
    const GetAdapters getAdapters = adaptersFunction();
    if (getAdapters == nullptr) {
        return 0;
    }
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = getAdapters(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) {
        return 0;
    }
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
             unicast != nullptr; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) {
                continue;
            }
            const uint32_t found = reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
            // The first byte in network order is the top one: 127.x.x.x is a loopback.
            if ((found & 0xFF) != 127) {
                return found;
            }
        }
    }
    return 0;
}

} // namespace platform::sockets

} // namespace quorvane
