#include "platform/threads/Threads.h"

#include <chrono>

namespace quorvane {

namespace platform::threads {

uint32_t tickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace platform::threads

} // namespace quorvane
