#pragma once
// A biot's energy changes by amounts that can pass the ends of its 32-bit range: a very
// long-lived biot in a calm world keeps gaining, and a bite can bring another's whole store.
// The energy stays at the end of the range rather than wrapping round to the other end, which
// would kill a rich biot or revive a dead one on the spot.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvane {

inline int32_t addEnergy(int32_t energy, int64_t change) {
    const int64_t sum = static_cast<int64_t>(energy) + change;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace quorvane
