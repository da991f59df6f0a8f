#include "base/ByteBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace quorvane {

namespace {

const uint8_t bytes[1024] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(ByteBufferTest, RecordSizedBufferHoldsARecordWithoutGrowing) {
    ByteBuffer buffer(534);
    // chunk 534 is not above the 539 asked for, so the block grows by 540.
    EXPECT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 540);
    EXPECT_EQ(buffer.chunk, 534);
    EXPECT_EQ(buffer.size, 0);
    ASSERT_TRUE(buffer.append(bytes, 534));
    EXPECT_EQ(buffer.capacity, 540);
    EXPECT_EQ(buffer.size, 534);
    EXPECT_EQ(buffer.data[534], 0);
}

TEST(ByteBufferTest, SmallChunksAreRaisedTo256) {
    ByteBuffer buffer(10);
    EXPECT_EQ(buffer.chunk, 256);
    EXPECT_EQ(buffer.capacity, 262); // reserve(261): 261 + 1
}

TEST(ByteBufferTest, GrowthByChunkThenDoubling) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.chunk, 600);

    ASSERT_TRUE(buffer.append(bytes, 4));
    EXPECT_EQ(buffer.capacity, 600);
    EXPECT_EQ(buffer.chunk, 600); // a first block leaves the chunk

    ASSERT_TRUE(buffer.append(bytes, 595)); // 599 bytes: the last that fit with the zero
    EXPECT_EQ(buffer.capacity, 600);
    ASSERT_TRUE(buffer.append(bytes, 1));
    EXPECT_EQ(buffer.capacity, 1200);
    EXPECT_EQ(buffer.chunk, 1200);
    EXPECT_EQ(std::memcmp(buffer.data, bytes, 4), 0); // content kept across the enlargement
    EXPECT_EQ(buffer.data[600], 0);
}

TEST(ByteBufferTest, LargeRequestGrowsByItsOwnSizePlusOne) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append(bytes, 100));
    ASSERT_EQ(buffer.capacity, 600);
    // 100 + 700 > 599 and chunk 600 is not above 700: the block grows by 701.
    ASSERT_TRUE(buffer.reserve(700));
    EXPECT_EQ(buffer.capacity, 1301);
    EXPECT_EQ(buffer.chunk, 1200);
    EXPECT_TRUE(buffer.reserve(1200)); // 100 + 1200 <= 1300: no growth
    EXPECT_EQ(buffer.capacity, 1301);
}

TEST(ByteBufferTest, AppendsKeepATerminatedString) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append("ab", 2));
    ASSERT_TRUE(buffer.append("cd", 2));
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data), "abcd");
}

TEST(ByteBufferTest, RejectedAppendsChangeNothing) {
    ByteBuffer buffer;
    EXPECT_FALSE(buffer.append(bytes, 0));
    EXPECT_FALSE(buffer.append(bytes, -3));
    EXPECT_FALSE(buffer.append(nullptr, 4));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0);
    // A block beyond the 32-bit size is refused, not wrapped.
    ASSERT_TRUE(buffer.append(bytes, 8));
    EXPECT_FALSE(buffer.append(bytes, std::numeric_limits<int32_t>::max() - 2));
    EXPECT_EQ(buffer.size, 8);
    EXPECT_EQ(buffer.capacity, 600);
}

TEST(ByteBufferTest, ReadsOnlyWhatIsThere) {
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.append(bytes, 5));
    uint8_t out[8] = {};
    ASSERT_TRUE(buffer.read(out, 2));
    EXPECT_FALSE(buffer.read(out, 4)); // 3 left
    EXPECT_EQ(buffer.readPos, 2);
    EXPECT_FALSE(buffer.read(out, -1));
    EXPECT_EQ(buffer.readPos, 2);
    ASSERT_TRUE(buffer.read(out, 3));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(buffer.readPos, 5);

    buffer.clear();
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.readPos, 0);
    EXPECT_EQ(buffer.capacity, 600); // the block stays
    EXPECT_NE(buffer.data, nullptr);
}

TEST(ByteBufferTest, AppendFromFileTakesWholeItemsOnly) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes, 1, 10, file), 10u);
    std::rewind(file);

    ByteBuffer buffer;
    EXPECT_FALSE(buffer.appendFromFile(file, 0));
    ASSERT_TRUE(buffer.appendFromFile(file, 4));
    EXPECT_EQ(buffer.size, 4);
    EXPECT_EQ(buffer.data[3], 4);
    EXPECT_EQ(buffer.data[4], 0);

    // Only 6 of 10 bytes remain: nothing is kept and the content stays terminated.
    EXPECT_FALSE(buffer.appendFromFile(file, 10));
    EXPECT_EQ(buffer.size, 4);
    EXPECT_EQ(buffer.data[4], 0);

    // A damaged length announcing the largest count is refused without reading.
    EXPECT_FALSE(buffer.appendFromFile(file, std::numeric_limits<int32_t>::max()));
    EXPECT_EQ(buffer.size, 4);
    std::fclose(file);
}

} // namespace

} // namespace quorvane
