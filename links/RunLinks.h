#pragma once
// Links given for one run only (a headless run's command line), in place of the stored network
// settings. They are laid over the settings each time these are read, so that nothing of the
// store's links reaches the run, and while they are in force the settings are never written
// back: the store stays as the user left it.
//
// An island experiment gives every world its whole share of the topology on its command line,
// often on machines that share one home folder: a side the store enables (for the desktop's
// own world, say) must not add a link the experiment did not ask for. So the run's links are
// exactly these: networking on, listening only when a port is given, and only the sides named
// connect out. A side not named can still be linked in by a world that connects to this one.
// The socket library's name is not a link and stays the store's.

#include <cstdint>

namespace quorvane {

struct RunLinks {
    int32_t listen = 0; // 1: accept links on listenPort
    uint16_t listenPort = 0;
    int32_t sideEnabled[4] = {}; // 1: connect that side out to its host and port
    char sideHosts[4][48] = {};  // at most 47 characters each
    uint16_t sidePorts[4] = {};
};

} // namespace quorvane
