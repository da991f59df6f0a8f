#pragma once
// An xcb reply (or error), freed when it goes out of scope, as xcb asks of its caller.

#include <cstdlib>

namespace quorvane {

namespace platform::qt {

template <typename Reply>
struct XcbReply {
    explicit XcbReply(Reply* given) : reply(given) {}
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    ~XcbReply() { std::free(reply); }

    Reply* reply;
};

} // namespace platform::qt

} // namespace quorvane
