// xdnd-drop: drops files on an X window as a file manager does, through the XDND protocol
// (version 5), so that a test reaches a program's real drop handling: Qt's drop events, or
// Wine's WM_DROPFILES. The drop goes to the window that takes drops under the point given
// relative to WINDOW; the files are offered as text/uri-list.
//
// Usage: xdnd-drop WINDOW X Y FILE...   (WINDOW an X11 id, or "root")
// Exits 0 when the target accepted the drop and said it has finished, 1 when it refused it or
// did not answer within a few seconds, 2 on a wrong command line or without a display.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace quorvane {

namespace {

constexpr uint32_t xdndVersion = 5;
constexpr auto answerLimit = std::chrono::seconds(8);

xcb_connection_t* connection = nullptr;

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
    return {reply, &std::free};
}

xcb_atom_t atom(const char* name) {
    auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Atoms {
    xcb_atom_t aware = atom("XdndAware");
    xcb_atom_t selection = atom("XdndSelection");
    xcb_atom_t enter = atom("XdndEnter");
    xcb_atom_t position = atom("XdndPosition");
    xcb_atom_t status = atom("XdndStatus");
    xcb_atom_t drop = atom("XdndDrop");
    xcb_atom_t finished = atom("XdndFinished");
    xcb_atom_t leave = atom("XdndLeave");
    xcb_atom_t copy = atom("XdndActionCopy");
    xcb_atom_t uriList = atom("text/uri-list");
    xcb_atom_t targets = atom("TARGETS");
    xcb_atom_t stamp = atom("XDND_DROP_TIMESTAMP");
};

bool takesDrops(xcb_window_t window, const Atoms& atoms) {
    auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atoms.aware, XCB_ATOM_ATOM, 0, 1),
        nullptr));
    return reply && reply->type == XCB_ATOM_ATOM && xcb_get_property_value_length(reply.get()) >= 4;
}

// The window that takes drops under the root point: the outermost one of the chain of windows
// from the root down to the point, as a drag source finds it.
xcb_window_t targetAt(xcb_window_t root, int16_t x, int16_t y, const Atoms& atoms) {
    xcb_window_t window = root;
    for (int depth = 0; depth < 32; ++depth) {
        auto reply = owned(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, root, window, x, y), nullptr));
        if (!reply || reply->child == XCB_WINDOW_NONE) {
            return XCB_WINDOW_NONE;
        }
        window = reply->child;
        if (takesDrops(window, atoms)) {
            return window;
        }
    }
    return XCB_WINDOW_NONE;
}

void sendMessage(xcb_window_t target, xcb_atom_t type, const uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

// The server's time now, from a property change on our own window.
xcb_timestamp_t serverTime(xcb_window_t source, const Atoms& atoms) {
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, source, atoms.stamp, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        auto held = owned(event);
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            return reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
    }
    return XCB_CURRENT_TIME;
}

// "file:///tmp/a%20b.biot\r\n" for each file, its bytes escaped as a URI needs.
std::string uriList(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files) {
        std::string path = file;
        if (path.empty() || path[0] != '/') {
            const char* here = std::getenv("PWD");
            path = std::string(here != nullptr ? here : "") + "/" + path;
        }
        list += "file://";
        for (unsigned char c : path) {
            if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
                list += char(c);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", c);
                list += escaped;
            }
        }
        list += "\r\n";
    }
    return list;
}

// Hands the files over to the target that asks for them.
void answerRequest(const xcb_selection_request_event_t& request, const Atoms& atoms,
                   const std::string& list) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    if (request.target == atoms.uriList) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, notify.property,
                            atoms.uriList, 8, uint32_t(list.size()), list.data());
    } else if (request.target == atoms.targets) {
        const xcb_atom_t offered[2] = {atoms.targets, atoms.uriList};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, notify.property,
                            XCB_ATOM_ATOM, 32, 2, offered);
    } else {
        notify.property = XCB_ATOM_NONE;
    }
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

// Waits for the target's message of the type, answering requests for the files meanwhile;
// its data, or nothing when it did not come in time.
bool awaitMessage(xcb_atom_t type, const Atoms& atoms, const std::string& list,
                  uint32_t (&data)[5]) {
    const auto end = std::chrono::steady_clock::now() + answerLimit;
    while (std::chrono::steady_clock::now() < end) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            if (xcb_connection_has_error(connection) != 0) {
                return false;
            }
            struct timespec pause {
                0, 10 * 1000 * 1000
            };
            nanosleep(&pause, nullptr);
            continue;
        }
        auto held = owned(event);
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
            answerRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event), atoms, list);
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == type) {
                std::memcpy(data, message->data.data32, sizeof data);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return false;
}

} // namespace

} // namespace quorvane

using namespace quorvane;

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: xdnd-drop WINDOW X Y FILE...\n");
        return 2;
    }
    const auto x = static_cast<int16_t>(std::atoi(argv[2]));
    const auto y = static_cast<int16_t>(std::atoi(argv[3]));
    const std::vector<std::string> files(argv + 4, argv + argc);
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "xdnd-drop: cannot open the display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t given = std::strcmp(argv[1], "root") == 0
                                   ? screen->root
                                   : static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    const Atoms atoms;
    const std::string list = uriList(files);

    auto place = owned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, given, screen->root, x, y), nullptr));
    if (!place) {
        std::fprintf(stderr, "xdnd-drop: there is no window %s\n", argv[1]);
        return 2;
    }
    const xcb_window_t target = targetAt(screen->root, place->dst_x, place->dst_y, atoms);
    if (target == XCB_WINDOW_NONE) {
        std::fprintf(stderr, "xdnd-drop: no window takes drops at %d,%d\n", place->dst_x,
                     place->dst_y);
        return 1;
    }

    const xcb_window_t source = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, source, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const xcb_timestamp_t time = serverTime(source, atoms);
    xcb_set_selection_owner(connection, source, atoms.selection, time);

    sendMessage(target, atoms.enter, {source, xdndVersion << 24, atoms.uriList, 0, 0});
    const uint32_t where = (uint32_t(uint16_t(place->dst_x)) << 16) | uint16_t(place->dst_y);
    sendMessage(target, atoms.position, {source, 0, where, time, atoms.copy});
    uint32_t status[5] = {};
    if (!awaitMessage(atoms.status, atoms, list, status)) {
        std::fprintf(stderr, "xdnd-drop: window 0x%x did not answer the drag\n", target);
        return 1;
    }
    if ((status[1] & 1) == 0) {
        sendMessage(target, atoms.leave, {source, 0, 0, 0, 0});
        std::fprintf(stderr, "xdnd-drop: window 0x%x refuses the drop\n", target);
        return 1;
    }
    sendMessage(target, atoms.drop, {source, 0, time, 0, 0});
    uint32_t finished[5] = {};
    if (!awaitMessage(atoms.finished, atoms, list, finished)) {
        std::fprintf(stderr, "xdnd-drop: window 0x%x did not finish the drop\n", target);
        return 1;
    }
    std::printf("dropped on 0x%x at %d,%d\n", target, place->dst_x, place->dst_y);
    xcb_disconnect(connection);
    return 0;
}
