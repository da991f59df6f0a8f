// The World Status dialog's texts: one line and two counts per side. A side is
// shown by the slot bound to it, or else by the slot last taken for it, so the outcome of the
// last attempt or link stays visible until the side is tried again.
#include "links/LinkManager.h"
#include "platform/threads/ThreadSafety.h"

#include <cstdio>

namespace quorvane {

namespace {

constexpr size_t textSize = LinkManager::statusTextSize;

void slotText(const ConnectionSlot& slot, char* line) {
    const char* host = slot.host;
    switch (slot.status.load()) {
    case LinkStatus::none:
        line[0] = '\0';
        return;
    case LinkStatus::linked:
        if (slot.peerName[0] != '\0') {
            std::snprintf(line, textSize, "%s connected from %s", slot.peerName, host);
        } else {
            std::snprintf(line, textSize, "Connected from %s", host);
        }
        return;
    case LinkStatus::disconnected:
        std::snprintf(line, textSize, "Disconnected from %s", host);
        return;
    case LinkStatus::unresolved:
        std::snprintf(line, textSize, "Unable to resolve %s", host);
        return;
    case LinkStatus::cannotListen:
        std::snprintf(line, textSize, "Unable to listen.");
        return;
    case LinkStatus::connectFailed:
        std::snprintf(line, textSize, "Unable to connect to %s", host);
        return;
    case LinkStatus::connecting:
        std::snprintf(line, textSize, "Attempting to connect to %s", host);
        return;
    case LinkStatus::sendFailed:
        std::snprintf(line, textSize, "Error sending to %s", host);
        return;
    case LinkStatus::receiveFailed:
        std::snprintf(line, textSize, "Error receiving from %s", host);
        return;
    case LinkStatus::alreadyLinked:
        std::snprintf(line, textSize, "Already linked: closed the second link to %s", host);
        return;
    case LinkStatus::badEdge:
        std::snprintf(line, textSize, "Unusable edge length from %s", host);
        return;
    case LinkStatus::noReply:
        std::snprintf(line, textSize, "No reply from %s: the link was closed", host);
        return;
    default:
        std::snprintf(line, textSize, "Unknown State!");
        return;
    }
}

} // namespace

void LinkManager::describeSide(int32_t side, char* line, char* entered, char* exited) const {
    // The texts of the slots change on other threads; the lock keeps each one whole. It is the
    // only lock taken here, so this is safe from the window's thread at any time.
    auto& self = const_cast<LinkManager&>(*this);
    const platform::threads::ScopedLock guard(self);
    const ConnectionSlot* chosen = nullptr;
    for (const ConnectionSlot& slot : slots) {
        if (slot.side == side) {
            chosen = &slot;
            break;
        }
    }
    for (const ConnectionSlot& slot : slots) {
        if (chosen == nullptr && slot.requestedSide == side) {
            chosen = &slot;
        }
    }
    if (chosen != nullptr) {
        std::snprintf(entered, textSize, "%u", uint32_t(chosen->enteredCount));
        std::snprintf(exited, textSize, "%u", uint32_t(chosen->exitedCount));
        slotText(*chosen, line);
    } else {
        entered[0] = '\0';
        exited[0] = '\0';
        if (networkEnabled == 0) {
            std::snprintf(line, textSize, "Not accepting connections");
        } else if (side >= 0 && side < 4 && sideEnabled[side] != 0) {
            std::snprintf(line, textSize, "Waiting to connect to %s", sideHosts[side]);
        } else if (listenEnabled != 0) {
            if (listenFailed != 0 && self.listenSocket == platform::sockets::invalidSocket) {
                std::snprintf(line, textSize, "Unable to listen on port %u", unsigned(ports[4]));
            } else {
                std::snprintf(line, textSize, "Listening for connection");
            }
        } else {
            std::snprintf(line, textSize, "Disabled and not listening");
        }
    }
}

} // namespace quorvane
