// The link protocol: a stream of messages, each a 4-byte header {type, 0x1F, body length} and a
// body, all little-endian.
//
// Receiving: the stream arrives in whatever pieces the network makes of it, so every message is
// collected whole before it is handled. Each slot keeps the message in progress in a fixed
// buffer as large as the largest message whose body is used (a BIOT); a body that is thrown away
// anyway (a STATUS REPORT, a HELLO or BIOT of the wrong length, a STATUS REQUEST with a body) is
// skipped as it arrives and never held. A peer that announces a long body and falls silent holds
// only its own slot. A read event reads until the socket has nothing more, but at most a fixed
// budget, so one busy peer cannot keep the window's thread from the rest of its work; what is
// left brings another read event.
//
// Sending: the sockets do not block, and a send that takes fewer bytes than it was given would
// leave half a message in the stream; it counts as a failed send. That includes a HELLO: a link
// whose HELLO could not go out whole could never complete, so it ends as any failed send does.
//
// Gates: receiving runs on the window's thread, while the simulation thread steps biots against
// the walls under the World's lock alone; so a HELLO or a link's end only asks for the gate
// change, and the next frame's serviceAll makes it (LinkManager::requestGateOpen).
#include "base/ByteBuffer.h"
#include "biots/Biot.h"
#include "links/LinkManager.h"
#include "platform/threads/ThreadSafety.h"
#include "world/Crossings.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace quorvane {

namespace sockets = platform::sockets;

namespace {

constexpr uint8_t marker = 0x1F;
constexpr uint8_t typeHello = 0;
constexpr uint8_t typeBiot = 1;
constexpr uint8_t typeAccepted = 2;
constexpr uint8_t typeRefused = 3;
constexpr uint8_t typeStatusRequest = 4;
constexpr uint8_t typeStatusReport = 5;

constexpr int32_t headerSize = ConnectionSlot::headerSize;
constexpr int32_t helloBodySize = 36;
constexpr int32_t biotBodySize = Biot::recordSize;
constexpr int32_t statusReportCapacity = 800; // bytes, the text and its closing zero
constexpr int32_t nameCharacters = 23;

constexpr int32_t receiveChunkBytes = 4096;       // one recv at most
constexpr int32_t receiveBudgetBytes = 64 * 1024; // per read event

static_assert(ConnectionSlot::largestHandledBody == biotBodySize,
              "a slot's receive buffer holds one whole BIOT");
static_assert(headerSize + biotBodySize == 538, "a BIOT message is 538 bytes");

// The HELLO as it goes on the wire.
struct HelloMessage {
    uint8_t type = typeHello;
    uint8_t marker = 0x1F;
    uint8_t length[2] = {helloBodySize, 0};
    uint8_t reserved0 = 0;
    uint8_t side = 0;
    char name[26] = {}; // at most 23 characters, then zeros
    uint8_t edge[4] = {};
    uint8_t reserved1[4] = {};
};
static_assert(sizeof(HelloMessage) == headerSize + helloBodySize, "a HELLO is 40 bytes");

bool isBound(int32_t side) {
    return side >= 0 && side < 4;
}

void putU16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

int32_t getI32(const uint8_t* at) {
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
                   uint32_t(at[3]) << 24);
}

// Copies the peer's name: up to its zero byte, at most 23 characters. A control character would
// break the lines of the status report, so it shows as '?'.
void takeName(char (&peerName)[24], const uint8_t* field) {
    int32_t n = 0;
    for (; n < nameCharacters && field[n] != 0; ++n) {
        const uint8_t c = field[n];
        peerName[n] = (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    peerName[n] = '\0';
}

// The receiving and sending work on one slot, under linkLock.
class SlotProtocol {
public:
    // Receiving runs on the window's thread, which only asks for gate changes; sending runs on
    // the simulation thread, which makes them.
    enum class Thread { Window, Simulation };

    // Made only under the manager's lock, for as long as its maker holds it.
    SlotProtocol(LinkManager& manager, int32_t k, Thread thread) QUOR_REQUIRES(manager)
        : m_(manager), slot_(manager.slots[k]), generation_(slot_.generation), thread_(thread) {}

    // True while the slot still holds the connection it held when this began.
    [[nodiscard]] bool alive() const {
        return slot_.generation == generation_ && slot_.side != ConnectionSlot::sideFree;
    }

    bool sendWhole(const void* bytes, int32_t count) {
        const int sent = m_.api.send(slot_.socket, static_cast<const char*>(bytes), count, 0);
        if (slot_.inTransit != nullptr && sent > 0) {
            slot_.sentAfter += sent; // behind the BIOT in the stream
        }
        return sent == count;
    }

    bool sendHello(int32_t side) {
        HelloMessage hello;
        hello.side = uint8_t(side);
        if (m_.world != nullptr) {
            const size_t length = strnlen(m_.world->name, nameCharacters);
            std::memcpy(hello.name, m_.world->name, length);
            const uint32_t edge = uint32_t(m_.world->edgeLength(side));
            for (int32_t i = 0; i < 4; ++i) {
                hello.edge[i] = uint8_t(edge >> (8 * i));
            }
        }
        return sendWhole(&hello, int32_t(sizeof hello));
    }

    // Gives the connection up: the side's gate closed at once if it has one, the socket closed,
    // the slot released and shown as disconnected.
    void drop() {
        if (isBound(slot_.side)) {
            closeGate(slot_.side);
        }
        m_.closeSlotSocket(slot_);
        m_.releaseSlot(slot_);
        slot_.status = LinkStatus::disconnected;
    }

    // Ends the connection because of a failure, shown with its own status.
    void fail(LinkStatus status) {
        drop();
        slot_.status = status;
    }

    void closeGate(int32_t side) {
        if (thread_ == Thread::Simulation) {
            m_.closeGateNow(side);
        } else {
            m_.requestGateClose(side);
        }
    }

    void absorb(const uint8_t* bytes, int32_t count);
    void service();
    bool sendReplies();

private:
    void onHeader();
    void onBody();
    void onHello();
    void onBiot();
    void onRefused();
    void onStatusRequest();
    bool queueBiot();
    bool owe(uint8_t reply);

    // The maker's lock, under the name the analysis cannot follow into the object.
    void managerHeld() const QUOR_ASSERT_CAPABILITY(m_) {}

    [[nodiscard]] uint8_t type() const { return slot_.received[0]; }
    [[nodiscard]] int32_t bodyLength() const {
        return int32_t(slot_.received[2]) | int32_t(slot_.received[3]) << 8;
    }
    void skipBody() {
        slot_.skipCount = bodyLength();
        slot_.receivedCount = 0;
    }

    LinkManager& m_;
    ConnectionSlot& slot_;
    const uint32_t generation_;
    const Thread thread_;
};

void SlotProtocol::absorb(const uint8_t* bytes, int32_t count) {
    while (count > 0 && alive()) {
        if (slot_.skipCount > 0) {
            const int32_t n = std::min(slot_.skipCount, count);
            slot_.skipCount -= n;
            bytes += n;
            count -= n;
            continue;
        }
        const int32_t target =
            slot_.receivedCount < headerSize ? headerSize : headerSize + bodyLength();
        const int32_t n = std::min(target - slot_.receivedCount, count);
        std::memcpy(slot_.received + slot_.receivedCount, bytes, size_t(n));
        slot_.receivedCount += n;
        bytes += n;
        count -= n;
        if (slot_.receivedCount < target) {
            break; // the rest of this message comes with a later read
        }
        if (target == headerSize) {
            onHeader();
        } else {
            onBody();
        }
    }
}

// A whole header: handled at once, or waiting for its body.
void SlotProtocol::onHeader() {
    if (slot_.received[1] != marker) {
        drop(); // the stream can no longer be followed
        return;
    }
    const int32_t length = bodyLength();
    switch (type()) {
    case typeHello:
        if (length != helloBodySize) {
            skipBody(); // ignored
        }
        return; // otherwise the body follows
    case typeBiot:
        if (length != biotBodySize) {
            skipBody();
        }
        return;
    case typeAccepted:
        if (slot_.inTransit != nullptr) {
            slot_.inTransit.reset();
            ++slot_.exitedCount;
            if (isBound(slot_.side)) {
                ++m_.exitedThrough[slot_.side];
            }
        }
        skipBody();
        return;
    case typeRefused:
        onRefused();
        skipBody();
        return;
    case typeStatusRequest:
        if (length != 0) {
            skipBody(); // ignored
            return;
        }
        slot_.receivedCount = 0;
        onStatusRequest();
        return;
    case typeStatusReport:
        skipBody(); // read and thrown away
        return;
    default:
        fail(LinkStatus::receiveFailed); // nothing of this type is defined
        return;
    }
}

void SlotProtocol::onBody() {
    if (type() == typeHello) {
        onHello();
    } else {
        onBiot();
    }
    if (alive()) {
        slot_.receivedCount = 0;
    }
}

void SlotProtocol::onHello() {
    if (slot_.helloReceived != 0) {
        return; // a second HELLO changes nothing
    }
    const uint8_t* message = slot_.received;
    const int32_t sentSide = message[5];
    const int32_t peerEdge = getI32(message + 32);
    if (peerEdge <= 0 || peerEdge > LinkManager::longestEdge) {
        // No world has such an edge; a gate cut to it would put arrivals anywhere.
        const int32_t shownSide = isBound(sentSide) ? (sentSide ^ 1) : int32_t(slot_.requestedSide);
        const bool pending = slot_.side == ConnectionSlot::sidePending;
        fail(LinkStatus::badEdge);
        if (pending) {
            m_.standFor(slot_, shownSide);
        }
        return;
    }
    if (slot_.side == ConnectionSlot::sidePending) {
        // A connection the other world made: bind it to the side that faces the sender's.
        const int32_t s = sentSide ^ 1; // 0 <-> 1, 2 <-> 3
        bool taken = !isBound(sentSide) || m_.world == nullptr;
        for (const ConnectionSlot& other : m_.slots) {
            taken = taken || other.side == s;
        }
        if (taken) {
            drop();
            return;
        }
        // An attempt of this world's own for the side would only be closed when it completes:
        // it gives way now, so that attempts and links never hold every slot.
        for (ConnectionSlot& other : m_.slots) {
            if (&other != &slot_ && other.side == ConnectionSlot::sidePending &&
                other.incoming == 0 && other.requestedSide == s) {
                m_.releaseSlot(other);
                other.status = LinkStatus::alreadyLinked;
            }
        }
        m_.requestGateOpen(s, peerEdge);
        slot_.status = LinkStatus::linked;
        takeName(slot_.peerName, message + 6);
        if (!sendHello(s)) {
            closeGate(s);
            drop();
            slot_.status = LinkStatus::sendFailed;
            return;
        }
        slot_.side = s;
        m_.standFor(slot_, s);
        slot_.helloReceived = 1;
        slot_.helloSent = 1;
        slot_.greeted = 1;
        slot_.inTransit.reset();
        slot_.pendingReplyCount = 0;
        return;
    }
    // This end connected out: the other world's answer opens the gate here too.
    slot_.helloReceived = 1;
    slot_.inTransit.reset();
    m_.requestGateOpen(slot_.side, peerEdge);
    takeName(slot_.peerName, message + 6);
    slot_.status = LinkStatus::linked;
}

void SlotProtocol::onBiot() {
    // Refused unless it can be queued; the reply goes out on the next frame.
    owe(queueBiot() ? typeAccepted : typeRefused);
}

bool SlotProtocol::queueBiot() {
    if (slot_.helloReceived == 0 || !isBound(slot_.side) || m_.world == nullptr) {
        return false;
    }
    if (!hasRoomForAnother(*m_.world)) {
        return false; // refused, so that the biot stays in its own world
    }
    std::unique_ptr<ByteBuffer> record(new (std::nothrow) ByteBuffer(biotBodySize));
    if (record == nullptr || record->data == nullptr || record->capacity <= biotBodySize) {
        return false;
    }
    std::memcpy(record->data, slot_.received + headerSize, size_t(biotBodySize));
    record->size = biotBodySize;
    record->data[biotBodySize] = 0;
    WorldSide& queues = *m_.world->sides[slot_.side];
    managerHeld();
    queues.queuesHeld(m_);
    if (!queues.queueArrival(record.get())) {
        return false;
    }
    (void)record.release(); // the side's arrivals own it now
    ++slot_.enteredCount;
    ++m_.enteredThrough[slot_.side];
    return true;
}

// Adds a reply to those owed; when the list is full it is sent at once. False when the
// connection failed.
bool SlotProtocol::owe(uint8_t reply) {
    if (slot_.pendingReplyCount == ConnectionSlot::replyCapacity && !sendReplies()) {
        return false;
    }
    slot_.pendingReplies[slot_.pendingReplyCount++] = reply;
    return true;
}

// Sends every reply owed, in order, in one send; on failure the link ends.
bool SlotProtocol::sendReplies() {
    uint8_t bytes[ConnectionSlot::replyCapacity * headerSize];
    const int32_t count = slot_.pendingReplyCount;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t reply[headerSize] = {slot_.pendingReplies[i], marker, 0, 0};
        std::memcpy(bytes + i * headerSize, reply, headerSize);
    }
    if (!sendWhole(bytes, count * headerSize)) {
        fail(LinkStatus::sendFailed);
        return false;
    }
    slot_.pendingReplyCount = 0;
    return true;
}

// The biot comes back into this world through the side it tried to leave by, at the next frame.
void SlotProtocol::onRefused() {
    std::unique_ptr<Biot> biot = std::move(slot_.inTransit);
    if (biot == nullptr) {
        return;
    }
    if (isBound(slot_.side) && m_.world != nullptr) {
        WorldSide& queues = *m_.world->sides[slot_.side];
        managerHeld();
        queues.queuesHeld(m_);
        if (queues.queueReturn(biot.get())) {
            (void)biot.release(); // the side's returns own it now
        }
    }
}

void SlotProtocol::onStatusRequest() {
    char report[statusReportCapacity];
    const int32_t length = m_.buildStatusReport(report, statusReportCapacity);
    const int32_t body = length + 1; // with its closing zero
    uint8_t header[headerSize] = {typeStatusReport, marker, 0, 0};
    putU16(header + 2, uint32_t(body));
    if (!sendWhole(header, headerSize) || !sendWhole(report, body)) {
        drop();
        return;
    }
    slot_.greeted = 1;
}

// The per-frame sending work of a bound slot.
void SlotProtocol::service() {
    if (!isBound(slot_.side) || m_.world == nullptr) {
        return;
    }
    if (slot_.helloSent == 0) {
        slot_.helloSent = 1;
        if (!sendHello(slot_.side)) {
            fail(LinkStatus::sendFailed);
        }
        return; // nothing more this frame
    }
    if (slot_.pendingReplyCount != 0 && !sendReplies()) {
        return;
    }
    if (slot_.inTransit == nullptr) {
        WorldSide& queues = *m_.world->sides[slot_.side];
        managerHeld();
        queues.queuesHeld(m_);
        Biot* biot = queues.takeDeparture();
        if (biot == nullptr) {
            return;
        }
        slot_.inTransit.reset(biot);
        slot_.sentAt = platform::threads::tickCount();
        slot_.replyAwaited = 0;
        ByteBuffer& buffer = m_.sendBuffer;
        buffer.clear();
        uint8_t header[headerSize] = {typeBiot, marker, 0, 0};
        putU16(header + 2, uint32_t(biotBodySize));
        buffer.append(header, headerSize);
        biot->encode(buffer);
        const bool sent =
            buffer.size == headerSize + biotBodySize && sendWhole(buffer.data, buffer.size);
        slot_.sentAfter = 0; // the BIOT itself is not behind itself
        if (!sent) {
            fail(LinkStatus::sendFailed); // the release turns the biot in transit back
        }
    }
}

} // namespace

void LinkManager::serviceConnection(int32_t k, sockets::Socket socket) {
    if (k < 0 || k >= slotCount) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    if (library != nullptr && slots[k].socket == socket) {
        SlotProtocol(*this, k, SlotProtocol::Thread::Simulation).service();
    }
}

void LinkManager::sendOwedReplies(int32_t k) {
    if (k < 0 || k >= slotCount || slots[k].pendingReplyCount == 0) {
        return;
    }
    SlotProtocol(*this, k, SlotProtocol::Thread::Window).sendReplies();
}

void LinkManager::sendAllOwedReplies() {
    const platform::threads::ScopedLock guard(*this);
    if (library == nullptr) {
        return;
    }
    for (int32_t k = 0; k < slotCount; ++k) {
        if (isBound(slots[k].side)) {
            sendOwedReplies(k);
        }
    }
}

void LinkManager::answerWithoutSlot(sockets::Socket socket) {
    // Only what has arrived already: the connection is closed either way.
    uint8_t request[headerSize] = {};
    const int got = api.recv(socket, reinterpret_cast<char*>(request), headerSize, 0);
    if (got == headerSize && request[0] == typeStatusRequest && request[1] == marker &&
        request[2] == 0 && request[3] == 0) {
        char report[statusReportCapacity];
        const int32_t body = buildStatusReport(report, statusReportCapacity) + 1;
        uint8_t header[headerSize] = {typeStatusReport, marker, 0, 0};
        putU16(header + 2, uint32_t(body));
        if (api.send(socket, reinterpret_cast<const char*>(header), headerSize, 0) == headerSize) {
            (void)api.send(socket, report, body, 0);
        }
    }
    api.closesocket(socket);
}

void LinkManager::receiveMessage(int32_t k, sockets::Socket socket) {
    if (k < 0 || k >= slotCount) {
        return;
    }
    uint8_t chunk[receiveChunkBytes];
    int32_t budget = receiveBudgetBytes;
    while (budget > 0) {
        bool current = false;
        {
            const platform::threads::ScopedLock guard(*this);
            current = library != nullptr && slots[k].side != ConnectionSlot::sideFree &&
                      slots[k].socket == socket;
        }
        if (!current) {
            return; // the slot gave this socket up meanwhile
        }
        // Outside linkLock, as reads always are: the socket does not block.
        const int got = api.recv(socket, reinterpret_cast<char*>(chunk),
                                 std::min(receiveChunkBytes, budget), 0);
        if (got <= 0) {
            return; // nothing more now, or the end: the close event follows
        }
        budget -= got;
        absorb(k, chunk, got);
    }
}

void LinkManager::absorb(int32_t k, const uint8_t* bytes, int32_t count) {
    if (k < 0 || k >= slotCount || bytes == nullptr || count <= 0) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    SlotProtocol protocol(*this, k, SlotProtocol::Thread::Window);
    if (protocol.alive()) {
        protocol.absorb(bytes, count);
    }
}

} // namespace quorvane
