#pragma once
// Asking a running world for its status report over loopback, as any monitoring program may, and
// the small pieces a test needs around it: a free port and the store's dword notation.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace quortest {

inline constexpr auto requestGuard = std::chrono::seconds(2);

inline uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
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
