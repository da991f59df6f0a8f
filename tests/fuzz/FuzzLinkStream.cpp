// Feeds arbitrary byte streams to the receiving side of the link protocol, without sockets: the
// link manager's socket functions are stand-ins that take every send (or fail them, as the input
// says) and close nothing. Two slots listen: one pending (a connection the other world made)
// and one bound outgoing with a biot in transit. Between pieces of the stream the per-frame
// sending runs, and afterwards every queued arrival is decoded into a biot, as the simulation
// loop would. Nothing a peer sends may crash, hang, or read or write outside a buffer.
//
// Input: byte 0 chooses the piece size (1..64) and, in bit 7, whether sends fail; byte 1 which
// slot each piece goes to (bit i for piece i modulo 8); the rest is the stream.

#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "links/LinkManager.h"
#include "platform/window/HeadlessWindow.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorvane {

namespace {

namespace sockets = platform::sockets;

constexpr int32_t worldWidth = 300;
constexpr int32_t worldHeight = 200;
constexpr size_t inputLimit = 16384;
constexpr sockets::Socket pendingSocket = 1001;
constexpr sockets::Socket boundSocket = 1002;

bool sendsFail = false;

int fakeSend(sockets::Socket, const char*, int length, int) {
    return sendsFail ? sockets::socketError : length;
}
int fakeClose(sockets::Socket) {
    return 0;
}
int fakeCleanup() {
    return 0;
}

intptr_t ignoreMessages(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

World& fuzzWorld() {
    static platform::window::HeadlessWindow window(worldWidth, worldHeight, ignoreMessages);
    static World* world = [] {
        World* made = new World(&window, nullptr);
        made->right = worldWidth;
        made->bottom = worldHeight;
        return made;
    }();
    return *world;
}

} // namespace

} // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    World& world = fuzzWorld();
    for (WorldSide* side : world.sides) {
        side->reset(&world);
    }
    auto links = std::make_unique<LinkManager>();
    links->world = &world;
    world.links = links.get(); // the side queues' lock is the links'
    links->library = sockets::SocketLibrary::load("wsock32.DLL");
    links->api.send = fakeSend;
    links->api.closesocket = fakeClose;
    links->api.WSACleanup = fakeCleanup;
    sendsFail = (data[0] & 0x80) != 0;
    const size_t piece = 1 + (data[0] & 63);
    const uint8_t routes = data[1];

    ConnectionSlot& pending = links->slots[0];
    pending.side = ConnectionSlot::sidePending;
    pending.socket = pendingSocket;
    pending.status = LinkStatus::linked;
    ConnectionSlot& bound = links->slots[1];
    bound.side = 1;
    bound.requestedSide = 1;
    bound.socket = boundSocket;
    bound.status = LinkStatus::linked;
    bound.outgoing = 1;
    bound.helloSent = 1;
    world.rightSide.openGate(worldHeight);
    bound.inTransit = std::make_unique<Biot>(&world);
    bound.inTransit->createRandom();

    const size_t used = size < inputLimit ? size : inputLimit;
    size_t index = 0;
    for (size_t at = 2; at < used; at += piece, ++index) {
        const size_t n = used - at < piece ? used - at : piece;
        const int32_t k = (routes >> (index % 8)) & 1;
        links->absorb(k, data + at, int32_t(n));
        links->serviceAll();
    }

    // The loop's arrival step: every record becomes a biot that is placed and then dropped.
    for (int32_t s = 0; s < 4; ++s) {
        while (ByteBuffer* record = world.sides[s]->takeArrival()) {
            Biot biot(&world);
            biot.decode(*record);
            world.sides[s]->placeArrival(biot);
            // Whatever the record and the HELLO said, a biot that fits lands wholly inside.
            const bool fits =
                biot.right - biot.left < worldWidth && biot.bottom - biot.top < worldHeight;
            if (fits && (biot.left < 0 || biot.top < 0 || biot.right > worldWidth ||
                         biot.bottom > worldHeight)) {
                std::abort();
            }
            delete record;
        }
    }
    links->closeAll();
    links->listenSocket = sockets::invalidSocket;
    sockets::SocketLibrary::unload(links->library);
    links->library = nullptr;
    for (WorldSide* side : world.sides) {
        side->reset(&world);
    }
    world.links = nullptr;
    return 0;
}
