// Growth is by the chunk, or by the request plus one when the request is larger; the chunk
// doubles each time an existing block is enlarged, so a buffer that keeps growing reallocates
// rarely. Sizes are worked out in 64 bits: a length from a damaged file can never wrap the
// capacity and let a read or copy run past the block.

#include "base/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace quorvane {

namespace {

constexpr int32_t defaultChunk = 600; // bytes
constexpr int32_t minimumChunk = 256; // bytes
constexpr int32_t reserveSlack = 5;   // bytes beyond the chunk reserved by the sized constructor
constexpr int64_t largestBlock = std::numeric_limits<int32_t>::max();

} // namespace

ByteBuffer::ByteBuffer() : chunk(defaultChunk) {}

ByteBuffer::ByteBuffer(int32_t n) : chunk(n > minimumChunk ? n : minimumChunk) {
    // A buffer that could not reserve stays usable; its first append tries again.
    (void)reserve(chunk + reserveSlack);
}

ByteBuffer::~ByteBuffer() {
    std::free(data);
}

bool ByteBuffer::reserve(int32_t n) {
    if (static_cast<int64_t>(size) + n <= static_cast<int64_t>(capacity) - 1) {
        return true;
    }
    const int64_t grow = chunk > n ? chunk : static_cast<int64_t>(n) + 1;
    const int64_t newCapacity = capacity + grow;
    if (newCapacity > largestBlock) {
        return false;
    }
    if (data != nullptr) {
        auto* enlarged =
            static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(newCapacity)));
        if (enlarged == nullptr) {
            return false;
        }
        data = enlarged;
        capacity = static_cast<int32_t>(newCapacity);
        chunk = chunk > std::numeric_limits<int32_t>::max() / 2
                    ? std::numeric_limits<int32_t>::max()
                    : chunk * 2;
        return true;
    }
    data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
    if (data == nullptr) {
        capacity = 0;
        return false;
    }
    capacity = static_cast<int32_t>(newCapacity);
    return true;
}

bool ByteBuffer::append(const void* source, int32_t n) {
    if (n < 1 || source == nullptr || !reserve(n)) {
        return false;
    }
    std::memcpy(data + size, source, static_cast<size_t>(n));
    size += n;
    data[size] = 0;
    return true;
}

bool ByteBuffer::read(void* target, int32_t n) {
    // A negative count would move the read position backwards and copy a wrapped length.
    if (n < 0 || size - readPos < n) {
        return false;
    }
    if (n > 0) {
        std::memcpy(target, data + readPos, static_cast<size_t>(n));
        readPos += n;
    }
    return true;
}

bool ByteBuffer::appendFromFile(std::FILE* file, int32_t n) {
    if (n < 1 || n == std::numeric_limits<int32_t>::max() || !reserve(n + 1)) {
        return false;
    }
    if (std::fread(data + size, static_cast<size_t>(n), 1, file) != 1) {
        // A short read may have overwritten the terminating zero.
        data[size] = 0;
        return false;
    }
    size += n;
    data[size] = 0;
    return true;
}

} // namespace quorvane
