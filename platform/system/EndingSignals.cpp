#include "platform/system/EndingSignals.h"

#include <csignal>
#include <initializer_list>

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
    action.sa_flags = SA_RESETHAND | SA_RESTART;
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
