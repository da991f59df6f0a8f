// Bitmaps and pens: plain objects behind the handles, made once per biot look or per World.

#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace quorvane {

namespace platform::gdi {

namespace {

uint32_t stockBitmapWord = 0;
Bitmap stockBitmapObject{1, 1, true, true, 0, &stockBitmapWord};
Pen stockBlackPenObject{blackPixel, true};

std::atomic<uint64_t> bitmapsMade{0};
std::atomic<uint64_t> bitmapHeapAllocations{0};
std::atomic<uint64_t> bitmapSerials{0};

// Freed blocks wait in a pool to be taken again: a biot releases its image and mask at every
// turn past a multiple of 4 degrees and makes them again at nearly the same size, dozens of
// times a frame. Pooled blocks come in four sizes to each doubling (a block is at most a quarter
// larger than asked for), so a freed block serves any request of its size class. The pools keep
// a few megabytes at most: enough for the turns of a frame, which free and make again the same
// sizes, not for every biot that died.
//
// Each thread has a pool of its own, so the simulation thread takes no lock for its bitmaps; a
// block goes to the pool of the thread that frees it. Behind them a shared pool, under a lock,
// takes what a thread's pool has no room for and everything a thread leaves when it ends, and
// serves a thread's pool that has no block of a class; so a new world's thread starts from the
// blocks the last one used. Blocks above the largest class, and any beyond both pools' limits,
// go back to the heap.
constexpr int64_t smallestBlock = 64;              // bytes, class 0
constexpr int64_t largestBlock = int64_t(1) << 20; // 1 MiB, the last class
constexpr int32_t largestClass = 56;               // 4 classes to each doubling above 64 bytes
constexpr int64_t threadPoolLimitBytes = int64_t(2) << 20;
constexpr int64_t sharedPoolLimitBytes = int64_t(4) << 20;

// Class 0 is 64 bytes; class 4 (k - 7) + q, for q = 1..4, is 2^(k-1) + q 2^(k-3) bytes.
constexpr int64_t classBytes(int32_t c) {
    if (c == 0) {
        return smallestBlock;
    }
    const int32_t k = (c - 1) / 4 + 7;
    const int32_t q = (c - 1) % 4 + 1;
    return (int64_t(1) << (k - 1)) + q * (int64_t(1) << (k - 3));
}
static_assert(classBytes(1) == 80 && classBytes(4) == 128 && classBytes(5) == 160 &&
              classBytes(largestClass) == largestBlock);

// The sizes of the classes, looked up where a block is taken or given.
struct ClassSizes {
    int64_t bytes[largestClass + 1] = {};
    constexpr ClassSizes() {
        for (int32_t c = 0; c <= largestClass; ++c) {
            bytes[c] = classBytes(c);
        }
    }
};
constexpr ClassSizes classSizes;

struct PooledBlock {
    PooledBlock* next = nullptr;
};

struct BlockLists {
    PooledBlock* free[largestClass + 1] = {};
    int64_t bytes = 0;

    PooledBlock* take(int32_t k) {
        PooledBlock* block = free[k];
        if (block != nullptr) {
            free[k] = block->next;
            bytes -= classSizes.bytes[k];
        }
        return block;
    }
    bool give(PooledBlock* block, int32_t k, int64_t limit) {
        if (bytes + classSizes.bytes[k] > limit) {
            return false;
        }
        bytes += classSizes.bytes[k];
        block->next = free[k];
        free[k] = block;
        return true;
    }
};

// Set when the shared pool is destroyed at the end of the process (and when a thread's pool is
// destroyed at the end of its thread): blocks freed after that, by objects destroyed later, go
// straight back to the heap.
bool sharedPoolGone = false;
thread_local bool threadPoolGone = false;

struct SharedPool {
    std::mutex mutex;
    BlockLists lists;
    SharedPool() = default;
    SharedPool(const SharedPool&) = delete;
    SharedPool& operator=(const SharedPool&) = delete;
    ~SharedPool() {
        sharedPoolGone = true;
        for (int32_t k = 0; k <= largestClass; ++k) {
            while (PooledBlock* block = lists.take(k)) {
                freeWords(reinterpret_cast<uint32_t*>(block));
            }
        }
    }
};
SharedPool sharedPool;

// Gives the block to the shared pool, or to the heap when it is full or gone.
void giveShared(PooledBlock* block, int32_t k) {
    if (!sharedPoolGone) {
        std::lock_guard lock(sharedPool.mutex);
        if (sharedPool.lists.give(block, k, sharedPoolLimitBytes)) {
            return;
        }
    }
    freeWords(reinterpret_cast<uint32_t*>(block));
}

struct ThreadPool {
    BlockLists lists;
    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool() {
        threadPoolGone = true;
        for (int32_t k = 0; k <= largestClass; ++k) {
            while (PooledBlock* block = lists.take(k)) {
                giveShared(block, k);
            }
        }
    }
};
thread_local ThreadPool threadPool;

// The smallest class whose blocks hold bytes (at most largestBlock).
int32_t sizeClassOf(int64_t bytes) {
    if (bytes <= smallestBlock) {
        return 0;
    }
    // 2^(k-1) < bytes <= 2^k, and q quarters of 2^(k-1) above 2^(k-1) hold it.
    const int32_t k = int32_t(std::bit_width(uint64_t(bytes - 1)));
    const int64_t quarter = int64_t(1) << (k - 3);
    const int64_t q = (bytes - (int64_t(1) << (k - 1)) + quarter - 1) / quarter;
    return 4 * (k - 7) + int32_t(q);
}

uint32_t* heapBlock(int64_t words) {
    uint32_t* block = allocateWords(words);
    if (block != nullptr) {
        bitmapHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

// Sets a block's bytes to 0, 64 bytes at a time through copies the compiler makes as vector
// stores: the C library's memset goes over to a string instruction for blocks of a few
// kilobytes, which the instruction counts of the benchmarks take byte by byte.
void clearBytes(void* block, size_t bytes) {
    static constexpr unsigned char zeros[64] = {};
    auto* to = static_cast<unsigned char*>(block);
    size_t i = 0;
    for (; i + sizeof zeros <= bytes; i += sizeof zeros) {
        std::memcpy(to + i, zeros, sizeof zeros);
    }
    std::memset(to + i, 0, bytes - i);
}

// The largest entry block: the entries a trace may have, two words each.
constexpr int64_t largestEntryWords = 2 * int64_t(INT32_MAX / 4);

// A larger block for a growing array of `have` words that needs `need`: half as large again,
// so that a few growths reach any size.
int64_t grownWords(int64_t have, int64_t need) {
    return std::max(need, have + have / 2);
}

// The size of the block a request of `bytes` is given: its pool class, or its own size from the
// heap.
int64_t blockBytesFor(int64_t bytes) {
    return bytes > largestBlock ? (bytes + 3) / 4 * 4
                                : classBytes(sizeClassOf(std::max<int64_t>(bytes, 1)));
}

} // namespace

uint32_t* takeWords(int64_t bytes, int64_t& blockBytes) {
    if (bytes > largestBlock) {
        blockBytes = blockBytesFor(bytes);
        return heapBlock(blockBytes / 4);
    }
    // blockBytesFor, with the class worked out once.
    const int32_t k = sizeClassOf(std::max<int64_t>(bytes, 1));
    blockBytes = classSizes.bytes[k];
    PooledBlock* block = threadPoolGone ? nullptr : threadPool.lists.take(k);
    if (block == nullptr && !sharedPoolGone) {
        std::lock_guard lock(sharedPool.mutex);
        block = sharedPool.lists.take(k);
    }
    if (block == nullptr) {
        return heapBlock(blockBytes / 4);
    }
    return reinterpret_cast<uint32_t*>(block);
}

void giveWords(uint32_t* raw, int64_t blockBytes) {
    if (raw == nullptr) {
        return;
    }
    const int32_t k = blockBytes <= largestBlock ? sizeClassOf(blockBytes) : largestClass + 1;
    if (k > largestClass || classSizes.bytes[k] != blockBytes) {
        freeWords(raw);
        return;
    }
    auto* block = new (raw) PooledBlock;
    if (threadPoolGone || !threadPool.lists.give(block, k, threadPoolLimitBytes)) {
        giveShared(block, k);
    }
}

bool reservePixels(Bitmap& b) {
    if (b.data != nullptr) {
        return true;
    }
    const int64_t stride = b.monochrome ? monoWordsPerRow(b.width) : b.width;
    int64_t blockBytes = 0;
    uint32_t* data = takeWords(stride * b.height * 4, blockBytes);
    if (data == nullptr) {
        return false;
    }
    clearBytes(data, size_t(stride * b.height * 4));
    b.data = data;
    return true;
}

bool reserveTrace(Bitmap& b, int64_t more) {
    const int64_t need = int64_t(b.traceCount) + more;
    if (need <= b.traceCapacity) {
        return true;
    }
    if (need > b.traceLimit()) {
        return false;
    }
    int64_t blockBytes = 0;
    const int64_t words = std::min(grownWords(b.traceCapacity, need), b.traceLimit());
    uint32_t* grown = takeWords(words * 4, blockBytes);
    if (grown == nullptr) {
        return false;
    }
    if (b.traceCount > 0 && !b.traceDeferred) {
        std::memcpy(grown, b.trace, size_t(b.traceCount) * sizeof(uint32_t));
    }
    giveWords(b.trace, int64_t(b.traceCapacity) * 4);
    b.trace = grown;
    b.traceCapacity = int32_t(std::min<int64_t>(blockBytes / 4, INT32_MAX));
    return true;
}

bool reserveEntries(Bitmap& b, int64_t count) {
    const int64_t need = count * b.entryWidth;
    EntryBlock* had = b.entries;
    if (had != nullptr && had->holders == 1 && need <= had->capacity) {
        return true;
    }
    if (need > largestEntryWords) {
        return false;
    }
    const bool own = had != nullptr && had->holders == 1;
    int64_t blockBytes = 0;
    const int64_t words = own ? grownWords(had->capacity, need) : need;
    uint32_t* raw = takeWords(int64_t(sizeof(EntryBlock)) + words * 4, blockBytes);
    if (raw == nullptr) {
        return false;
    }
    auto* block = new (raw) EntryBlock;
    block->holders = 1;
    block->capacity = int32_t((blockBytes - int64_t(sizeof(EntryBlock))) / 4);
    // The entries in sync so far go with the bitmap to its new block.
    if (had != nullptr && b.compiledCount > 0) {
        std::memcpy(block->words(), had->words(),
                    size_t(b.compiledCount) * size_t(b.entryWidth) * sizeof(uint32_t));
    }
    releaseEntries(b);
    b.entries = block;
    return true;
}

void releaseEntries(Bitmap& b) {
    EntryBlock* block = b.entries;
    b.entries = nullptr;
    if (block != nullptr && --block->holders == 0) {
        const int64_t blockBytes = int64_t(sizeof(EntryBlock)) + int64_t(block->capacity) * 4;
        block->~EntryBlock();
        giveWords(reinterpret_cast<uint32_t*>(block), blockBytes);
    }
}

namespace {

// owned: the bitmap is made for a window, whose stride its hint gives.
Bitmap* createBitmap(int32_t width, int32_t height, bool monochrome, bool owned) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    const int64_t stride = monochrome ? monoWordsPerRow(width) : width;
    if (stride * height > maxSurfaceBytes / int64_t(sizeof(uint32_t))) {
        return nullptr;
    }
    int64_t blockBytes = 0;
    uint32_t* raw = takeWords(int64_t(sizeof(Bitmap)), blockBytes);
    if (raw == nullptr) {
        return nullptr;
    }
    bitmapsMade.fetch_add(1, std::memory_order_relaxed);
    auto* bitmap = new (raw) Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->monochrome = monochrome;
    bitmap->owned = owned && !monochrome;
    bitmap->serial = bitmapSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    // A new bitmap is all 0, black or all bits clear, without a block for its pixels yet.
    bitmap->traced = bitmap->traceLimit() > 0;
    bitmap->background = 0;
    return bitmap;
}

// Gives the bitmap's blocks back.
void releaseBlocks(Bitmap* bitmap) {
    const int64_t stride = bitmap->monochrome ? monoWordsPerRow(bitmap->width) : bitmap->width;
    if (bitmap->data != nullptr) {
        giveWords(bitmap->data, blockBytesFor(stride * bitmap->height * 4));
    }
    if (bitmap->trace != nullptr) {
        giveWords(bitmap->trace, int64_t(bitmap->traceCapacity) * 4);
    }
    releaseEntries(*bitmap);
    bitmap->~Bitmap();
    static const int64_t headerBytes = blockBytesFor(int64_t(sizeof(Bitmap)));
    giveWords(reinterpret_cast<uint32_t*>(bitmap), headerBytes);
}

} // namespace

Bitmap* stockBitmap() {
    return &stockBitmapObject;
}

Pen* stockBlackPen() {
    return &stockBlackPenObject;
}

uint32_t* allocateWords(int64_t words) {
    if (words <= 0 || words > maxSurfaceBytes / int64_t(sizeof(uint32_t))) {
        return nullptr;
    }
    return static_cast<uint32_t*>(std::calloc(size_t(words), sizeof(uint32_t)));
}

void freeWords(uint32_t* words) {
    std::free(words);
}

Bitmap* createCompatibleBitmap(DeviceContext* dc, int32_t width, int32_t height) {
    const bool forWindow = dc != nullptr && DeviceContextPool::framebufferOf(*dc) != nullptr;
    Bitmap* bitmap = createBitmap(width, height, false, forWindow);
    if (bitmap != nullptr && forWindow) {
        bitmap->strideHint = dc->width(); // a framebuffer's rows are its width
        bitmap->owned = bitmap->traceLimit() > 0;
    }
    return bitmap;
}

Bitmap* createMonochromeBitmap(int32_t width, int32_t height) {
    return createBitmap(width, height, true, false);
}

void deleteBitmap(Bitmap* bitmap) {
    if (bitmap == nullptr || bitmap->stock) {
        return;
    }
    assert(bitmap->selections == 0 && "a bitmap is deleted while a context holds it selected");
    releaseBlocks(bitmap);
}

BitmapStats bitmapStats() {
    return {bitmapsMade.load(std::memory_order_relaxed),
            bitmapHeapAllocations.load(std::memory_order_relaxed)};
}

int32_t bitmapWidth(const Bitmap* bitmap) {
    return bitmap != nullptr ? bitmap->width : 0;
}

int32_t bitmapHeight(const Bitmap* bitmap) {
    return bitmap != nullptr ? bitmap->height : 0;
}

bool bitmapIsMonochrome(const Bitmap* bitmap) {
    return bitmap != nullptr && bitmap->monochrome;
}

Pen* createPen(Colour colour) {
    auto* pen = new (std::nothrow) Pen;
    if (pen != nullptr) {
        pen->pixel = colour.pixel();
    }
    return pen;
}

void deletePen(Pen* pen) {
    if (pen == nullptr || pen->stock) {
        return;
    }
    delete pen;
}

} // namespace platform::gdi

} // namespace quorvane
