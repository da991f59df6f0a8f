// Pictures of what was drawn, without libpng: the PNG's image data is one zlib stream of
// "stored" deflate blocks (no compression), which every PNG reader takes. The pictures are for
// tests and scripts, so their size matters less than needing no library on this platform.
//
// Layout: signature, IHDR (8-bit RGB), one IDAT holding
//   zlib header 78 01 | blocks of at most 65535 bytes: final flag, LEN, ~LEN, bytes | Adler-32
// where the bytes are the rows, each led by filter type 0; then IEND. Every chunk ends with the
// CRC-32 of its type and data.
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/PngWriter.h"
#include "platform/win32/WideText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace quorvane {

namespace platform::gdi {

namespace {

constexpr size_t maxStoredBlock = 65535; // bytes: LEN is 16 bits

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// The rows as PNG wants them: a filter byte 0, then R, G, B of each pixel.
bool scanlines(const Surface& s, std::vector<uint8_t>& rows) {
    if (s.empty()) {
        return false;
    }
    rows.reserve(size_t(s.height) * (size_t(s.width) * 3 + 1));
    for (int32_t y = 0; y < s.height; ++y) {
        const uint32_t* row = s.row(y);
        rows.push_back(0);
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t p =
                s.monochrome ? (((row[x >> 5] >> (x & 31)) & 1) != 0 ? whitePixel : blackPixel)
                             : row[x];
            rows.push_back(uint8_t(p >> 16));
            rows.push_back(uint8_t(p >> 8));
            rows.push_back(uint8_t(p));
        }
    }
    return true;
}

bool writeRows(const std::string& path, const std::vector<uint8_t>& rows, int32_t width,
               int32_t height) {
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace

    std::vector<uint8_t> stream = {0x78, 0x01};
    uint32_t a = 1, b = 0; // Adler-32
    for (size_t at = 0; at < rows.size() || at == 0; at += maxStoredBlock) {
        const size_t length = std::min(maxStoredBlock, rows.size() - at);
        const bool last = at + length >= rows.size();
        stream.push_back(last ? 1 : 0);
        stream.push_back(uint8_t(length));
        stream.push_back(uint8_t(length >> 8));
        stream.push_back(uint8_t(~length));
        stream.push_back(uint8_t(~length >> 8));
        stream.insert(stream.end(), rows.begin() + long(at), rows.begin() + long(at + length));
        for (size_t i = at; i < at + length; ++i) {
            a = (a + rows[i]) % 65521;
            b = (b + a) % 65521;
        }
        if (last) {
            break;
        }
    }
    putBigEndian(stream, (b << 16) | a);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", stream);
    putChunk(file, "IEND", {});

    std::FILE* out = win32::openFile(path, L"wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

bool writePng(const std::string& path, const Framebuffer& framebuffer, std::string* reason) {
    std::vector<uint8_t> rows;
    int32_t width = 0, height = 0;
    {
        std::lock_guard lock(framebuffer.mutex());
        // surfaceOf only reads through the view here.
        const Surface s = surfaceOf(const_cast<Framebuffer&>(framebuffer));
        width = s.width;
        height = s.height;
        if (!scanlines(s, rows)) {
            if (reason != nullptr) {
                *reason = "the picture is empty";
            }
            return false;
        }
    }
    if (!writeRows(path, rows, width, height)) {
        if (reason != nullptr) {
            *reason = std::strerror(errno);
        }
        return false;
    }
    return true;
}

bool writePng(const std::string& path, const DeviceContext& dc) {
    if (Framebuffer* frame = DeviceContextPool::framebufferOf(dc)) {
        return writePng(path, *frame, nullptr);
    }
    const Surface s = surfaceOf(DeviceContextPool::bitmapOf(dc));
    std::vector<uint8_t> rows;
    return scanlines(s, rows) && writeRows(path, rows, s.width, s.height);
}

} // namespace platform::gdi

} // namespace quorvane
