#include "world/PopulationFileReader.h"

#include "biots/Biot.h"
#include "world/World.h"

#include <algorithm>

namespace quorvane {

namespace {

// A window smaller than this in either direction cannot show a biot.
constexpr int64_t smallestWindowSide = 32; // pixels

int32_t le32(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

} // namespace

PopulationFileReader::PopulationFileReader(const std::string& path) {
    if (path.empty()) {
        return;
    }
    file_ = platform::system::openRegularFile(path, status_, problem_);
    if (file_ != nullptr && std::fseek(file_, 0, SEEK_END) == 0) {
        size_ = std::max(0L, std::ftell(file_));
        std::rewind(file_);
    }
}

PopulationFileReader::~PopulationFileReader() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool PopulationFileReader::readBytes(uint8_t* bytes, int32_t n) {
    return file_ != nullptr && n >= 0 &&
           std::fread(bytes, 1, static_cast<size_t>(n), file_) == static_cast<size_t>(n);
}

bool PopulationFileReader::readInt32(int32_t& value) {
    uint8_t bytes[4];
    if (!readBytes(bytes, 4)) {
        return false;
    }
    value = le32(bytes);
    return true;
}

bool PopulationFileReader::readPlacement(platform::window::WindowPlacement& placement) {
    uint8_t bytes[placementSize];
    if (file_ == nullptr || std::fread(bytes, 1, placementSize, file_) != placementSize) {
        return false;
    }
    int32_t f[11];
    for (int i = 0; i < 11; ++i) {
        f[i] = le32(bytes + 4 * i);
    }
    placement.length = static_cast<uint32_t>(f[0]);
    placement.flags = static_cast<uint32_t>(f[1]);
    placement.showCommand = static_cast<uint32_t>(f[2]);
    placement.minX = f[3];
    placement.minY = f[4];
    placement.maxX = f[5];
    placement.maxY = f[6];
    placement.normalLeft = f[7];
    placement.normalTop = f[8];
    placement.normalRight = f[9];
    placement.normalBottom = f[10];
    return true;
}

bool PopulationFileReader::readCount(int32_t& count) {
    if (!readInt32(count)) {
        recordsToRead_ = 0;
        return false;
    }
    recordsToRead_ = std::clamp<int32_t>(count, 0, recordLimit);
    return true;
}

const char* PopulationFileReader::readRecord(ByteBuffer& record, int32_t* lengthRead) {
    int32_t length = 0;
    const bool counted = readInt32(length);
    if (lengthRead != nullptr) {
        *lengthRead = counted ? length : 0;
    }
    if (!counted) {
        return "the file ends before its length";
    }
    if (length < 0) {
        return "its length is negative";
    }
    const long here = std::ftell(file_);
    if (here < 0 || length > size_ - here) {
        // Nothing after a length past the end can be read either.
        std::fseek(file_, 0, SEEK_END);
        return "its length passes the end of the file";
    }
    if (length != Biot::recordSize) {
        std::fseek(file_, length, SEEK_CUR);
        return "its length is not 534";
    }
    if (!record.appendFromFile(file_, length) || record.size != length) {
        record.clear();
        return "its bytes cannot be read";
    }
    return nullptr;
}

long PopulationFileReader::bytesLeft() const {
    const long here = file_ != nullptr ? std::ftell(file_) : -1;
    return here < 0 ? 0 : std::max(0L, size_ - here);
}

bool placementIsUsable(const platform::window::WindowPlacement& placement) {
    const int64_t width = int64_t(placement.normalRight) - placement.normalLeft;
    const int64_t height = int64_t(placement.normalBottom) - placement.normalTop;
    return width >= smallestWindowSide && height >= smallestWindowSide &&
           (width >= World::previewLimit || height >= World::previewLimit);
}

} // namespace quorvane
