// Where the bytes given to a connection's socket stand, from the kernel's own counts: the link
// manager tells from them whether a biot's message has reached the other computer, and whether
// that computer still answers. Apart from the rest of the built-in library because the kernel's
// record of a TCP connection (linux/tcp.h) is newer than the C library's and cannot be included
// beside it.
#include "platform/sockets/BuiltinSockets.h"
#include "platform/sockets/SocketApi.h"

#include <climits>
#include <cstddef>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace quorvane {

namespace platform::sockets {

int linkSendState(Socket s, SendState* state) {
    if (state == nullptr || s > static_cast<Socket>(INT_MAX)) {
        return socketError;
    }
    const int fd = static_cast<int>(s);
    int unacknowledged = 0;
    int unsent = 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || ioctl(fd, SIOCOUTQNSD, &unsent) != 0 ||
        getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return socketError;
    }
    *state = SendState{};
    state->unacknowledged = unacknowledged;
    state->unsent = unsent;
    // Kernels before 5.4 do not report the window.
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
        state->peerWindow =
            info.tcpi_snd_wnd > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(info.tcpi_snd_wnd);
    }
    // While what this end sent is being sent again because no acknowledgement came, the other
    // end counts as out of reach however recently a segment of its own arrived (in a one-way
    // outage its packets still come in while none of ours get through).
    if (info.tcpi_unacked > 0 && info.tcpi_retransmits > 0) {
        state->quietMs = INT32_MAX;
    } else {
        state->quietMs = info.tcpi_last_ack_recv > uint32_t(INT32_MAX)
                             ? INT32_MAX
                             : int32_t(info.tcpi_last_ack_recv);
    }
    return 0;
}

} // namespace platform::sockets

} // namespace quorvane
