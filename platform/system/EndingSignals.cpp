#include "platform/system/EndingSignals.h"

#include <csignal>
#include <initializer_list>

namespace quorvane {

namespace platform::system {

namespace {

volatile std::sig_atomic_t arrived = 0;

void onSignal(int signal) {
    arrived = signal;
}

} // namespace

bool catchEndingSignals() {
    arrived = 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler stays: once the run has begun to end, a second signal (a session manager
    // sends one right after the first) must not cut its save short.
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

bool endingSignalArrived() {
    return arrived != 0;
}

int endingSignal() {
    return arrived;
}

} // namespace platform::system

} // namespace quorvane
