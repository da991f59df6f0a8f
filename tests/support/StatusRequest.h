#pragma once
// Asking a running world for its status report over loopback, as any monitoring program may, and
// the small pieces a test needs around it: a free port and the store's dword notation.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace quortest {

inline constexpr auto requestGuard = std::chrono::seconds(2);

// Whether a world could listen on port now (no SO_REUSEADDR: a port with connections still in
// TIME_WAIT counts as taken, as the world's own bind may see it).
inline bool canListenOn(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// A port for a test's world to listen on that nothing takes before the world does. A port the
// system hands out for the asking is in its ephemeral range, from which every outgoing
// connection of every program on the machine also takes its own, and it is free again once
// asked: another test could take it in between. This one lies outside that range, was free
// when chosen, and is held for as long as this test program runs by a lock on its byte of
// /tmp/quorvane-ports.lock, which every test program of every checkout on the machine honours.
inline uint16_t freePort() {
    static const int locks = ::open("/tmp/quorvane-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    static std::set<uint16_t> mine; // byte locks do not keep a program from its own ports
    static std::mt19937 pick(std::random_device{}());
    int low = 32768, high = 60999;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d %d", &low, &high) != 2) {
            low = 32768, high = 60999;
        }
        std::fclose(range);
    }
    // Below the range, and above the well-known ports; above it where the range starts low.
    const int first = low > 12000 ? 10000 : high + 1;
    const int last = low > 12000 ? low - 1 : 65535;
    std::uniform_int_distribution<int> ports(first, last);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const auto port = static_cast<uint16_t>(ports(pick));
        if (mine.count(port) != 0) {
            continue;
        }
        struct flock byte {};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_start = port;
        byte.l_len = 1;
        if (locks >= 0 && ::fcntl(locks, F_SETLK, &byte) != 0) {
            continue; // another test program holds it
        }
        if (canListenOn(port)) {
            mine.insert(port);
            return port;
        }
        byte.l_type = F_UNLCK;
        (void)::fcntl(locks, F_SETLK, &byte);
    }
    return 0;
}

// The status report of the world listening on port, as a monitoring program asks for it with
// the four bytes 04 1F 00 00; empty when it does not answer in time.
inline std::string requestStatus(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string report;
    const uint8_t request[4] = {0x04, 0x1F, 0x00, 0x00};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request)) {
        std::vector<uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + requestGuard;
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            uint8_t buffer[1024];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
            if (bytes.size() >= 4) {
                const size_t length = size_t(bytes[2]) | size_t(bytes[3]) << 8;
                if (bytes[0] != 5 || bytes[1] != 0x1F) {
                    break;
                }
                if (bytes.size() >= 4 + length && length > 0) {
                    report.assign(reinterpret_cast<const char*>(bytes.data() + 4), length - 1);
                    break;
                }
            }
        }
    }
    ::close(fd);
    return report;
}

// The number after "NAME=" on its line of the report.
inline std::optional<unsigned long> reportValue(const std::string& report,
                                                const std::string& name) {
    const std::string key = "\n" + name + "=";
    const size_t at = report.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtoul(report.c_str() + at + key.size(), nullptr, 10);
}

inline std::string dword(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", value);
    return text;
}

} // namespace quortest

} // namespace quorvane
