// This program's registry, set up before the process-wide keys are opened.
#include "tests/support/IsolatedHome.h"

__attribute__((init_priority(101))) IsolatedHome isolatedHome;
