#pragma once
// The platform's own version, as each backend of System.h finds it (System.cpp on Linux, the
// Windows one); PlatformVersion.cpp puts the test hooks in front of it.

#include "platform/system/System.h"

namespace quorvane {

namespace platform::system {

[[nodiscard]] PlatformVersion realPlatformVersion();

} // namespace platform::system

} // namespace quorvane
