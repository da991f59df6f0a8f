#pragma once
// The Windows form of tests/support/IsolatedHome.h: built before the process-wide keys are
// opened (init_priority 101), it gives the whole test program an empty registry of its own.

#include "tests/support/RegistrySandbox.h"

namespace quorvane {

using IsolatedHome = RegistrySandbox;

extern IsolatedHome isolatedHome;

} // namespace quorvane
