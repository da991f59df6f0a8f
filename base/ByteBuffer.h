#pragma once
// A growable block of bytes with a read position. Biot records are encoded into one and
// decoded from one; the population file and the link protocol move records in them.
// After every append the byte after the content is 0, so the content is also a C string.

#include <cstdint>
#include <cstdio>

namespace quorvane {

class ByteBuffer {
public:
    ByteBuffer();                   // chunk 600, no block yet
    explicit ByteBuffer(int32_t n); // chunk max(n, 256), then reserve(chunk + 5)
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Makes room for n more bytes and the terminating zero.
    [[nodiscard]] bool reserve(int32_t n);
    bool append(const void* source, int32_t n);
    [[nodiscard]] bool read(void* target, int32_t n);
    // Reads exactly n bytes from the file as one item; 0 and nothing kept when fewer arrive.
    [[nodiscard]] bool appendFromFile(std::FILE* file, int32_t n);
    void clear() {
        size = 0;
        readPos = 0;
    }

    // A receiver may write up to capacity - 1 bytes straight into data and then set size.
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t chunk = 600;
    int32_t readPos = 0;
};

} // namespace quorvane
