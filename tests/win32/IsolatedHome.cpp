// This program's registry, set up before the process-wide keys are opened.
#include "tests/support/IsolatedHome.h"

namespace quorvane {

__attribute__((init_priority(101))) IsolatedHome isolatedHome;

} // namespace quorvane
