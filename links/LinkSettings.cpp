// The network settings: values of the SaverKey read into the link manager's fields and written
// back from them, each in its fixed order. A missing value, one of another type, or a text
// longer than its field reads as the default. The ports are kept as their low 16 bits.
//
// The texts are read into locals first and copied in under linkLock, because the simulation
// thread may be reading them for its link upkeep while a dialog reads the settings again.
#include "links/LinkManager.h"
#include "platform/threads/ThreadSafety.h"
#include "registry/RegistryKey.h"

#include <cstring>

namespace quorvane {

namespace {

constexpr const char* portNames[5] = {"LeftPort", "RightPort", "TopPort", "BottomPort",
                                      "ListenPort"};
constexpr const char* hostNames[4] = {"LeftHost", "RightHost", "TopHost", "BottomHost"};
constexpr const char* defaultLibraryName = "wsock32.DLL";

} // namespace

void LinkManager::readSettings() {
    SaverKey& key = theSaverKey();
    const int32_t network = key.readInt("bNetwork", 0);
    const int32_t listen = key.readInt("bListen", 0);
    uint16_t readPorts[5];
    for (int32_t i = 0; i < 5; ++i) {
        readPorts[i] = uint16_t(uint32_t(key.readInt(portNames[i], defaultPort)));
    }
    char hosts[4][48] = {};
    for (int32_t i = 0; i < 4; ++i) {
        key.readString(hostNames[i], hosts[i], sizeof hosts[i], "");
    }
    char library[260] = {};
    key.readString("winsock", library, sizeof library, defaultLibraryName);
    const int32_t right = key.readInt("bRight", 0);
    const int32_t top = key.readInt("bTop", 0);
    const int32_t bottom = key.readInt("bBottom", 0);
    const int32_t left = key.readInt("bLeft", 0);

    const platform::threads::ScopedLock guard(*this);
    networkEnabled = network;
    listenEnabled = listen;
    std::memcpy(ports, readPorts, sizeof ports);
    std::memcpy(sideHosts, hosts, sizeof sideHosts);
    std::memcpy(libraryName, library, sizeof libraryName);
    sideEnabled[0] = left;
    sideEnabled[1] = right;
    sideEnabled[2] = top;
    sideEnabled[3] = bottom;
    if (runLinks) {
        networkEnabled = 1;
        listenEnabled = runLinks->listen;
        if (runLinks->listen != 0) {
            ports[4] = runLinks->listenPort;
        }
        for (int32_t i = 0; i < 4; ++i) {
            sideEnabled[i] = runLinks->sideEnabled[i];
            std::memcpy(sideHosts[i], runLinks->sideHosts[i], sizeof sideHosts[i]);
            sideHosts[i][47] = '\0';
            if (runLinks->sideEnabled[i] != 0) {
                ports[i] = runLinks->sidePorts[i];
            }
        }
    }
}

void LinkManager::saveSettings() {
    if (runLinks) {
        return; // the run's own links are not the user's settings
    }
    int32_t network = 0;
    int32_t listen = 0;
    uint16_t savedPorts[5];
    char hosts[4][48];
    int32_t sides[4];
    {
        const platform::threads::ScopedLock guard(*this);
        network = networkEnabled;
        listen = listenEnabled;
        std::memcpy(savedPorts, ports, sizeof savedPorts);
        std::memcpy(hosts, sideHosts, sizeof hosts);
        for (int32_t i = 0; i < 4; ++i) {
            sides[i] = sideEnabled[i];
            hosts[i][47] = '\0';
        }
    }

    SaverKey& key = theSaverKey();
    key.writeInt("bNetwork", network);
    key.writeInt("bListen", listen);
    for (int32_t i = 0; i < 5; ++i) {
        key.writeInt(portNames[i], int32_t(savedPorts[i]));
    }
    for (int32_t i = 0; i < 4; ++i) {
        key.writeString(hostNames[i], hosts[i]);
    }
    key.writeInt("bLeft", sides[0]);
    key.writeInt("bRight", sides[1]);
    key.writeInt("bTop", sides[2]);
    key.writeInt("bBottom", sides[3]);
}

} // namespace quorvane
