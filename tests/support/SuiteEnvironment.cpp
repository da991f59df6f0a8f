// What every test program runs with, set before its first test and so passed on to every
// program a test starts; a variable already set is left as it is.
#include <cstdlib>

namespace quorvane {
namespace {

struct SuiteEnvironment {
    SuiteEnvironment() {
        // The cues play to SDL's dummy device: a sound card, or none, changes nothing.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The worlds keep the priority the test runs at. At idle priority a world gets no
        // processor time while anything else wants it, and under ctest -j on a busy machine
        // another test always does; the priority tests clear it.
        setenv("QUOR_NO_IDLE_PRIORITY", "1", 0);
    }
};

const SuiteEnvironment suiteEnvironment;

} // namespace
} // namespace quorvane
