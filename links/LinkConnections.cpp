// The five connection slots: how a slot is taken for an outgoing attempt or an incoming
// connection, how it is bound to a side and given up, how the listening socket follows the
// settings, and how the saver window's socket messages reach the link manager.
//
// Every change of a slot and of the listening socket is made under linkLock, on whichever thread
// makes it: the simulation thread's upkeep, the window's thread with the notifications, and the
// connect attempts. A notification may still be queued for a socket that has since been closed
// (and its number given to a new socket), so one is acted on only when it names the socket its
// slot, or the listening socket, has now.
#include "biots/Biot.h"
#include "links/LinkAttempt.h"
#include "links/LinkManager.h"
#include "platform/threads/ThreadSafety.h"
#include "platform/window/Window.h"
#include "world/World.h"

#include <cstdio>
#include <cstring>

namespace quorvane {

namespace sockets = platform::sockets;

namespace {

constexpr int listenBacklog = 6;
constexpr int32_t boundSides = 4; // sides 0..3; a slot's side of 4 is free, -1 pending

bool isBound(int32_t side) {
    return side >= 0 && side < boundSides;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copies a host text into a slot's 48-byte field without the blanks around it, which a name
// lookup would take as part of the name: at most 47 characters.
void copyHost(char (&field)[48], const char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    size_t length = strnlen(text, sizeof field - 1);
    while (length > 0 && isBlank(text[length - 1])) {
        --length;
    }
    std::memmove(field, text, length);
    field[length] = '\0';
}

} // namespace

void LinkManager::releaseSlot(ConnectionSlot& slot) {
    const platform::threads::ScopedLock guard(*this);
    const uint32_t now = platform::threads::tickCount();
    const int32_t side = slot.side;
    if (isBound(side)) {
        // The biot sent and not answered for is still this world's: it comes back through the
        // side it left by. Should the other world have taken it after all, it lives on in both;
        // that is better than in neither.
        if (slot.inTransit != nullptr && world != nullptr) {
            WorldSide& queues = *world->sides[side];
            queues.queuesHeld(*this);
            if (queues.queueReturn(slot.inTransit.get())) {
                (void)slot.inTransit.release();
            }
        }
        linkEnded[side] = 1;
        linkEndedAt[side] = now;
        retryDue[side] = 1;
        sideEndedAt[side] = now;
    } else if (side == ConnectionSlot::sidePending && slot.incoming == 0 &&
               isBound(slot.requestedSide)) {
        retryDue[slot.requestedSide] = 1; // an attempt that ended without a link
        sideEndedAt[slot.requestedSide] = now;
    }
    slot.side = ConnectionSlot::sideFree;
    slot.helloSent = 0;
    slot.helloReceived = 0;
    slot.pendingReplyCount = 0;
    slot.exitedCount = 0;
    slot.enteredCount = 0;
    slot.outgoing = 0;
    slot.incoming = 0;
    slot.acceptedAt = 0;
    slot.greeted = 0;
    slot.source = 0;
    slot.inTransit.reset();
    slot.sentAt = 0;
    slot.sentAfter = 0;
    slot.replyAwaited = 0;
    slot.awaitedSince = 0;
    slot.peerName[0] = '\0';
    slot.address[0] = '\0';
    // The socket itself is closed by each path beforehand; its number is forgotten here so that
    // a late notification for it finds no slot.
    slot.socket = sockets::invalidSocket;
    slot.receivedCount = 0;
    slot.skipCount = 0;
    ++slot.generation;
}

bool LinkManager::updateListening() {
    const platform::threads::ScopedLock guard(*this);
    bool result = true;
    if (listenSocket != sockets::invalidSocket) {
        if (listenEnabled == 0 || networkEnabled == 0) {
            api.closesocket(listenSocket);
            listenSocket = sockets::invalidSocket;
        }
        listenFailed = 0;
    } else if (listenEnabled != 0 && networkEnabled != 0 && library != nullptr) {
        result = false;
        const sockets::Socket s = api.socket(sockets::addressFamilyInet, sockets::socketStream, 0);
        if (s != sockets::invalidSocket) {
            sockets::SocketAddress local;
            local.port = api.htons(ports[4]);
            local.address = sockets::inaddrAny;
            if (api.bind(s, &local, int(sizeof local)) == 0 && api.listen(s, listenBacklog) == 0 &&
                api.WSAAsyncSelect(s, window, platform::window::msgAccept, sockets::eventAccept) ==
                    0) {
                listenSocket = s;
                result = true;
            } else {
                api.closesocket(s);
            }
        }
        // Nobody acts on the result: the next call tries again. The status tells the user.
        listenFailed = result ? 0 : 1;
    } else {
        listenFailed = 0;
    }
    return result;
}

void LinkManager::connectAllSides() {
    const platform::threads::ScopedLock guard(*this);
    if (library != nullptr) {
        constexpr int32_t order[] = {0, 2, 3, 1}; // left, top, bottom, right
        for (int32_t side : order) {
            connectSide(sideHosts[side], side);
        }
    }
}

bool LinkManager::connectSide(const char* host, int32_t s) {
    if (host == nullptr || !isBound(s)) {
        return false;
    }
    char hostText[48];
    copyHost(hostText, host); // host may be a slot's own field
    const platform::threads::ScopedLock guard(*this);
    ConnectionSlot* bound = nullptr;
    for (ConnectionSlot& slot : slots) {
        if (slot.side == s) {
            bound = &slot;
            break;
        }
    }
    const bool wanted = sideEnabled[s] != 0 && networkEnabled != 0;
    if (bound != nullptr) {
        if (wanted && std::strcmp(bound->host, hostText) == 0) {
            return true;
        }
        if (bound->outgoing == 0) {
            // The other world made this link: it stays whatever the settings say.
            return true;
        }
        closeGateNow(s);
        if (library != nullptr) {
            closeSlotSocket(*bound);
        }
        releaseSlot(*bound);
        bound->status = LinkStatus::disconnected;
    }
    if (!wanted || library == nullptr) {
        return true;
    }
    if (hostText[0] == '\0') {
        return false;
    }
    if (attemptsWaiting[s] > 0) {
        return true; // the side's attempt still waits: its outcome comes first
    }
    int32_t k = 0;
    while (k < slotCount && slots[k].side != ConnectionSlot::sideFree) {
        ++k;
    }
    if (k == slotCount) {
        return false;
    }
    ConnectionSlot& slot = slots[k];
    releaseSlot(slot);
    slot.side = ConnectionSlot::sidePending;
    copyHost(slot.host, hostText);
    slot.status = LinkStatus::connecting;
    standFor(slot, s);
    if (!startConnectAttempt(*this, k)) {
        releaseSlot(slot);
        slot.status = LinkStatus::connectFailed;
    }
    return true;
}

bool LinkManager::onWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::window::msgAccept) {
        onAccept(wParam, lParam);
        return true;
    }
    if (message >= platform::window::msgSocketBase &&
        message < platform::window::msgSocketBase + uint32_t(slotCount)) {
        onSocketEvent(int32_t(message - platform::window::msgSocketBase), wParam, lParam);
        return true;
    }
    return false;
}

void LinkManager::onAccept(uintptr_t wParam, intptr_t lParam) {
    const platform::threads::ScopedLock guard(*this);
    if (library == nullptr || listenSocket == sockets::invalidSocket || wParam != listenSocket) {
        return; // late news of a listening socket that is gone
    }
    if (sockets::selectError(lParam) != 0) {
        api.closesocket(listenSocket);
        listenSocket = sockets::invalidSocket; // the next updateListening makes a new one
        return;
    }
    sockets::SocketAddress peer;
    int length = int(sizeof peer);
    const sockets::Socket s = api.accept(listenSocket, &peer, &length);
    if (s == sockets::invalidSocket) {
        return;
    }
    const int32_t k = slotForIncoming(peer.address);
    if (k < 0) {
        answerWithoutSlot(s);
        return;
    }
    ConnectionSlot& slot = slots[k];
    releaseSlot(slot);
    slot.side = ConnectionSlot::sidePending;
    // Not yet for any side: the HELLO says which. Until then the slot stands for none, so that
    // a status request does not show on the side this slot last served.
    slot.requestedSide = ConnectionSlot::sideFree;
    slot.incoming = 1;
    slot.acceptedAt = platform::threads::tickCount();
    slot.source = peer.address;
    const auto* b = reinterpret_cast<const unsigned char*>(&peer.address);
    std::snprintf(slot.host, sizeof slot.host, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    std::memcpy(slot.address, slot.host, sizeof slot.address);
    slot.status = LinkStatus::connecting;
    const uint32_t message = platform::window::msgSocketBase + uint32_t(k);
    if (api.WSAAsyncSelect(s, window, message,
                           sockets::eventRead | sockets::eventWrite | sockets::eventClose) != 0) {
        api.closesocket(s);
        releaseSlot(slot);
        slot.status = LinkStatus::cannotListen;
    } else {
        slot.socket = s;
        slot.helloSent = 0;
        slot.helloReceived = 0;
        slot.status = LinkStatus::linked;
    }
}

void LinkManager::onSocketEvent(int32_t k, uintptr_t socket, intptr_t lParam) {
    if (k < 0 || k >= slotCount) {
        return;
    }
    switch (sockets::selectEvent(lParam)) {
    case sockets::eventRead:
        receiveMessage(k, socket);
        return;
    case sockets::eventClose: {
        const platform::threads::ScopedLock guard(*this);
        ConnectionSlot& slot = slots[k];
        if (library != nullptr && slot.side != ConnectionSlot::sideFree && slot.socket == socket) {
            closeSlotSocket(slot);
            if (isBound(slot.side)) {
                requestGateClose(slot.side);
            }
            releaseSlot(slot);
            slot.status = LinkStatus::disconnected;
        }
        return;
    }
    default:
        return; // write and connect events, and every error code, are not acted on
    }
}

void LinkManager::requestGateOpen(int32_t side, int32_t peerEdgeLength) {
    if (!isBound(side)) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    gateChanges[side] = {GateChange::open, peerEdgeLength};
}

void LinkManager::requestGateClose(int32_t side) {
    if (!isBound(side)) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    if (world != nullptr) {
        // Nothing more leaves through this side, and what waited to leave comes back. The
        // arrivals were accepted from the other world already: they are born here as ever.
        WorldSide& queues = *world->sides[side];
        queues.queuesHeld(*this);
        queues.stopDepartures();
    }
    gateChanges[side] = {GateChange::close, 0};
}

void LinkManager::closeGateNow(int32_t side) {
    if (!isBound(side)) {
        return;
    }
    const platform::threads::ScopedLock guard(*this);
    gateChanges[side] = {};
    if (world != nullptr) {
        WorldSide& queues = *world->sides[side];
        queues.queuesHeld(*this);
        queues.closeGate();
    }
}

void LinkManager::serviceAll() {
    const platform::threads::ScopedLock guard(*this);
    // The simulation thread holds the World's lock here: the walls may change.
    for (int32_t s = 0; s < boundSides; ++s) {
        const GateChange change = gateChanges[s];
        gateChanges[s] = {};
        if (world == nullptr) {
            continue;
        }
        if (change.kind == GateChange::none) {
            continue;
        }
        WorldSide& queues = *world->sides[s];
        queues.queuesHeld(*this);
        if (change.kind == GateChange::open) {
            queues.openGate(change.peerEdgeLength);
        } else {
            queues.closeGate();
        }
    }
    if (library != nullptr) {
        closeStalledConnections();
        retryEndedLinks();
        for (int32_t k = 0; k < slotCount; ++k) {
            serviceConnection(k, slots[k].socket);
        }
    }
}

void LinkManager::closeAll() {
    const platform::threads::ScopedLock guard(*this);
    // A change asked for now would belong to a link that is gone; a side that was linked, or
    // about to be, closes its gate at the next frame and its queued departures come back.
    for (int32_t s = 0; s < boundSides; ++s) {
        bool linked = gateChanges[s].kind == GateChange::open;
        for (const ConnectionSlot& slot : slots) {
            linked = linked || slot.side == s;
        }
        gateChanges[s] = {};
        if (linked) {
            requestGateClose(s);
        }
    }
    for (int32_t k = 0; k < slotCount; ++k) {
        ConnectionSlot& slot = slots[k];
        if (slot.side == ConnectionSlot::sideFree) {
            continue;
        }
        if (library != nullptr && isBound(slot.side) && slot.socket != sockets::invalidSocket) {
            sendOwedReplies(k); // the other world learns which of its biots this one has taken
        }
        // A slot whose attempt still runs has no socket yet: the attempt closes its own.
        if (library != nullptr && slot.socket != sockets::invalidSocket) {
            closeSlotSocket(slot);
        }
        releaseSlot(slot);
        slot.status = LinkStatus::disconnected;
    }
    if (listenSocket != sockets::invalidSocket) {
        if (library != nullptr) {
            api.closesocket(listenSocket);
        }
        listenSocket = sockets::invalidSocket;
    }
}

void LinkManager::standFor(ConnectionSlot& slot, int32_t side) {
    for (ConnectionSlot& other : slots) {
        if (&other != &slot && other.side == ConnectionSlot::sideFree &&
            other.requestedSide == side) {
            other.requestedSide = ConnectionSlot::sideFree; // an older outcome for the side
        }
    }
    slot.requestedSide = side;
}

void LinkManager::closeStalledConnections() {
    const uint32_t now = platform::threads::tickCount();
    for (ConnectionSlot& slot : slots) {
        if (slot.incoming != 0 && slot.side == ConnectionSlot::sidePending && slot.greeted == 0 &&
            now - slot.acceptedAt >= handshakeTimeoutMs) {
            api.closesocket(slot.socket);
            releaseSlot(slot);
            slot.status = LinkStatus::disconnected;
            continue;
        }
        if (!isBound(slot.side) || slot.inTransit == nullptr || !replyOverdue(slot, now)) {
            continue;
        }
        closeGateNow(slot.side);
        closeSlotSocket(slot);
        releaseSlot(slot); // the biot comes back
        slot.status = LinkStatus::noReply;
    }
}

bool LinkManager::replyOverdue(ConnectionSlot& slot, uint32_t now) {
    sockets::SendState state;
    if (sendState == nullptr || sendState(slot.socket, &state) != 0) {
        return now - slot.sentAt >= replyTimeoutMs; // nothing better to go by
    }
    // A peer that acknowledges what it is sent but does not answer holds the biot hostage. One
    // that acknowledges nothing is out of reach: TCP gives that link up by itself.
    const bool reachable = state.quietMs < unreachableAfterMs;
    if (slot.replyAwaited == 0) {
        // The other computer holds the whole BIOT; or it answers, nothing is on its way to it,
        // and it offers no room for what waits to go: it takes no more.
        const bool held = state.unacknowledged <= slot.sentAfter;
        const bool shutOut = reachable && state.unsent > 0 &&
                             state.unsent == state.unacknowledged && state.peerWindow >= 0 &&
                             state.peerWindow < state.unsent;
        if (!held && !shutOut) {
            return false; // still on its way: the peer has had no chance to answer
        }
        slot.replyAwaited = 1;
        slot.awaitedSince = now;
    }
    return now - slot.awaitedSince >= replyTimeoutMs && reachable;
}

void LinkManager::closeSlotSocket(ConnectionSlot& slot) {
    sockets::SendState state;
    const bool biotHeld =
        slot.inTransit == nullptr || (sendState != nullptr && sendState(slot.socket, &state) == 0 &&
                                      state.unacknowledged <= slot.sentAfter);
    if (!biotHeld && closeDiscarding != nullptr) {
        (void)closeDiscarding(slot.socket);
    } else {
        api.closesocket(slot.socket);
    }
}

int32_t LinkManager::slotForIncoming(uint32_t source) {
    closeStalledConnections();
    for (int32_t k = 0; k < slotCount; ++k) {
        if (slots[k].side == ConnectionSlot::sideFree) {
            return k;
        }
    }
    auto unbound = [&](int32_t k) QUOR_REQUIRES(this) {
        return slots[k].incoming != 0 && slots[k].side == ConnectionSlot::sidePending;
    };
    // What has arrived on the waiting connections is read first: a status request waiting
    // there is answered, and a HELLO begun shows.
    for (int32_t k = 0; k < slotCount; ++k) {
        if (unbound(k) && slots[k].greeted == 0) {
            receiveMessage(k, slots[k].socket);
        }
    }
    int32_t victim = -1;
    int32_t free = -1;
    for (int32_t k = 0; k < slotCount; ++k) {
        if (slots[k].side == ConnectionSlot::sideFree) {
            free = k; // the reads above ended a connection
            continue;
        }
        if (!unbound(k)) {
            continue;
        }
        if (slots[k].greeted != 0 &&
            (victim < 0 || slots[k].acceptedAt - slots[victim].acceptedAt > 0x80000000u)) {
            victim = k; // answered already: the oldest goes first
        }
    }
    if (free >= 0) {
        return free;
    }
    if (victim < 0) {
        // Among the connections that have said nothing yet, the source with the most gives
        // way (the newcomer counts for its own), the one that has waited longest first: it has
        // had the most time to speak. So one computer's storm only ever replaces its own.
        auto silent = [&](int32_t k) QUOR_REQUIRES(this) {
            return unbound(k) && slots[k].greeted == 0 && slots[k].receivedCount == 0 &&
                   slots[k].skipCount == 0;
        };
        auto held = [&](uint32_t from) QUOR_REQUIRES(this) {
            int32_t n = from == source ? 1 : 0;
            for (int32_t k = 0; k < slotCount; ++k) {
                n += silent(k) && slots[k].source == from ? 1 : 0;
            }
            return n;
        };
        int32_t most = 0;
        for (int32_t k = 0; k < slotCount; ++k) {
            if (!silent(k)) {
                continue;
            }
            const int32_t n = held(slots[k].source);
            const bool older = victim >= 0 && n == most &&
                               slots[victim].acceptedAt - slots[k].acceptedAt < 0x80000000u &&
                               slots[k].acceptedAt != slots[victim].acceptedAt;
            if (n > most || older) {
                most = n;
                victim = k;
            }
        }
        if (victim < 0) {
            return -1;
        }
    }
    api.closesocket(slots[victim].socket);
    releaseSlot(slots[victim]);
    slots[victim].status = LinkStatus::disconnected;
    return victim;
}

void LinkManager::retryEndedLinks() {
    const uint32_t now = platform::threads::tickCount();
    for (int32_t s = 0; s < boundSides; ++s) {
        if (retryDue[s] == 0 || now - sideEndedAt[s] < earlyRetryMs) {
            continue;
        }
        retryDue[s] = 0;
        if (linkEnded[s] != 0 && now - linkEndedAt[s] < retryWindowMs) {
            connectSide(sideHosts[s], s);
        }
    }
}

void LinkManager::forEachBiotInTransit(
    const std::function<void(const Biot&, int32_t side)>& visit) {
    for (const ConnectionSlot& slot : slots) {
        if (slot.inTransit != nullptr && isBound(slot.side)) {
            visit(*slot.inTransit, slot.side);
        }
    }
}

bool LinkManager::hasLiveLink() const {
    for (const ConnectionSlot& slot : slots) {
        if (isBound(slot.side)) {
            return true;
        }
    }
    return false;
}

} // namespace quorvane
