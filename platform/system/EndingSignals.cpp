#include "platform/system/EndingSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace quorvane {

namespace platform::system {

namespace {

// The handler runs on whichever thread the signal meets, the simulation's as often as the
// window loop's, so the number is an atomic (lock-free, which a handler may use) and not a
// volatile sig_atomic_t, which only holds for the thread that reads it.
std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal) {
    arrived.store(signal);
}

} // namespace

bool catchEndingSignals() {
    arrived.store(0);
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
    return arrived.load() != 0;
}

int endingSignal() {
    return arrived.load();
}

} // namespace platform::system

} // namespace quorvane
