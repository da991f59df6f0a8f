// The link manager's life and its per-frame upkeep as the simulation loop calls it. Networking
// stays off until the socket layer and the protocol are in place.
#include "links/LinkManager.h"

LinkManager::LinkManager() : sendBuffer(538) {}

LinkManager::~LinkManager() { stop(); }

LinkManager& theLinkManager() {
    static LinkManager manager;
    return manager;
}

bool LinkManager::start(platform::window::Window* newWindow, World* newWorld) {
    window = newWindow;
    world = newWorld;
    return true;
}

void LinkManager::stop() { closeAll(); }

void LinkManager::readSettings() {}

bool LinkManager::updateListening() { return true; }

void LinkManager::connectAllSides() {}

void LinkManager::serviceAll() {}

void LinkManager::closeAll() {}

bool LinkManager::hasLiveLink() const {
    for (const ConnectionSlot& slot : slots) {
        if (slot.side >= 0 && slot.side <= 3) {
            return true;
        }
    }
    return false;
}

bool LinkManager::onWindowMessage(uint32_t, uintptr_t, intptr_t) { return false; }
