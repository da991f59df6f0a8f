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

namespace platform::gdi {

namespace {

uint32_t stockBitmapWord = 0;
Bitmap stockBitmapObject{1, 1, true, true, 0, &stockBitmapWord};
Pen stockBlackPenObject{blackPixel, true};

std::atomic<uint64_t> bitmapsMade{0};
std::atomic<uint64_t> bitmapHeapAllocations{0};

// Room for the trace: a biot's body of many short lines lights a few times its perimeter's worth
// of pixels. A drawing that lights more goes without a trace, which only costs time. Each entry
// takes one word, and room for its compiled form (GdiInternal.h).
int64_t traceWordsFor(int32_t width, int32_t height, bool monochrome) {
    if (width > maxTracedSide || height > maxTracedSide) {
        return 0;
    }
    return (monochrome ? 2 : 3) * (8 * (int64_t(width) + height) + 32);
}

// The object, its pixels and its trace are one block from the heap: one allocation per bitmap.
constexpr int64_t headerWords = (int64_t(sizeof(Bitmap)) + 15) / 16 * 16 / 4;

// Freed bitmaps wait in a pool to be made again: a biot releases its image and mask at every
// turn past a multiple of 4 degrees and makes them again at nearly the same size, dozens of
// times a frame. Pooled blocks come in four sizes to each doubling (a block is at most a quarter
// larger than asked for, where whole powers of two wasted up to half of the memory the biots'
// images take), so a freed block serves any request of its size class, and they go into the
// pool cleared, as a new bitmap must be: a traced image only needs its traced pixels reset, and
// a pending one (never written) nothing. The pools keep a few megabytes at most: enough for the
// turns of a frame, which free and make again the same sizes, not for every biot that died.
//
// Each thread has a pool of its own, so the simulation thread takes no lock for its bitmaps; a
// block goes to the pool of the thread that frees it. Behind them a shared pool, under a lock,
// takes what a thread's pool has no room for and everything a thread leaves when it ends, and
// serves a thread's pool that has no block of a class; so a new world's thread starts from the
// blocks the last one used. Blocks above the largest class, and any beyond both pools' limits,
// go back to the heap.
constexpr int64_t smallestBlock = 256;             // bytes, class 0
constexpr int64_t largestBlock = int64_t(1) << 20; // 1 MiB, the last class
constexpr int32_t largestClass = 48;               // 4 classes to each doubling above 256 bytes
constexpr int64_t threadPoolLimitBytes = int64_t(2) << 20;
constexpr int64_t sharedPoolLimitBytes = int64_t(4) << 20;

// Class 0 is 256 bytes; class 4 (k - 9) + q, for q = 1..4, is 2^(k-1) + q 2^(k-3) bytes.
constexpr int64_t classBytes(int32_t c) {
    if (c == 0) {
        return smallestBlock;
    }
    const int32_t k = (c - 1) / 4 + 9;
    const int32_t q = (c - 1) % 4 + 1;
    return (int64_t(1) << (k - 1)) + q * (int64_t(1) << (k - 3));
}
static_assert(classBytes(1) == 320 && classBytes(4) == 512 && classBytes(5) == 640 &&
              classBytes(largestClass) == largestBlock);

struct PooledBlock {
    PooledBlock* next = nullptr;
    int64_t zeroWords = 0; // words from the start of the pixels known to be 0
};
static_assert(sizeof(PooledBlock) <= sizeof(Bitmap), "a freed header holds the pool's link");

struct BlockLists {
    PooledBlock* free[largestClass + 1] = {};
    int64_t bytes = 0;

    PooledBlock* take(int32_t k) {
        PooledBlock* block = free[k];
        if (block != nullptr) {
            free[k] = block->next;
            bytes -= classBytes(k);
        }
        return block;
    }
    bool give(PooledBlock* block, int32_t k, int64_t limit) {
        if (bytes + classBytes(k) > limit) {
            return false;
        }
        bytes += classBytes(k);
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
    return 4 * (k - 9) + int32_t(q);
}

uint32_t* heapBlock(int64_t words) {
    uint32_t* block = allocateWords(words);
    if (block != nullptr) {
        bitmapHeapAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

// A block of at least `words` words: from a pool (pixels zero for zeroWords words) or the heap
// (all zero). blockWords tells its real size.
uint32_t* takeBlock(int64_t words, int64_t& blockWords, int64_t& zeroWords) {
    const int64_t bytes = words * int64_t(sizeof(uint32_t));
    if (bytes > largestBlock) {
        blockWords = words;
        zeroWords = words;
        return heapBlock(words);
    }
    const int32_t k = sizeClassOf(bytes);
    blockWords = classBytes(k) / int64_t(sizeof(uint32_t));
    PooledBlock* block = threadPoolGone ? nullptr : threadPool.lists.take(k);
    if (block == nullptr && !sharedPoolGone) {
        std::lock_guard lock(sharedPool.mutex);
        block = sharedPool.lists.take(k);
    }
    if (block == nullptr) {
        zeroWords = blockWords;
        return heapBlock(blockWords);
    }
    zeroWords = block->zeroWords;
    return reinterpret_cast<uint32_t*>(block);
}

// owned: room for Bitmap::owners, which only an image made for a window (one with a stride
// hint) can use.
Bitmap* createBitmap(int32_t width, int32_t height, bool monochrome, bool owned) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    const int64_t stride = monochrome ? monoWordsPerRow(width) : width;
    const int64_t dataWords = stride * height;
    if (dataWords > maxSurfaceBytes / int64_t(sizeof(uint32_t)) - headerWords) {
        return nullptr;
    }
    int64_t traceWords = traceWordsFor(width, height, monochrome);
    const int64_t codeWords =
        traceWords > 0 && !monochrome && owned ? (int64_t(width) * height + 1) / 2 : 0;
    int64_t blockWords = 0;
    int64_t zeroWords = 0;
    uint32_t* block =
        takeBlock(headerWords + dataWords + codeWords + traceWords, blockWords, zeroWords);
    if (block == nullptr) {
        return nullptr;
    }
    bitmapsMade.fetch_add(1, std::memory_order_relaxed);
    uint32_t* data = block + headerWords;
    if (zeroWords < dataWords) {
        std::memset(data + zeroWords, 0, size_t(dataWords - zeroWords) * sizeof(uint32_t));
    }
    auto* bitmap = new (block) Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->monochrome = monochrome;
    bitmap->data = data;
    bitmap->blockWords = blockWords;
    // A new bitmap is all 0: black, or all bits clear. The trace takes what the block has left.
    // Each trace entry has room for its compiled form: an offset, and a colour in a colour
    // bitmap.
    const int64_t wordsPerEntry = monochrome ? 2 : 3;
    int64_t entries = 0;
    if (traceWords > 0) {
        entries = (blockWords - headerWords - dataWords - codeWords) / wordsPerEntry;
    }
    bitmap->traced = entries > 0;
    bitmap->background = 0;
    bitmap->traceCapacity = int32_t(std::min<int64_t>(
        entries, codeWords > 0 ? int64_t(Bitmap::maxOwnedEntries) : int64_t(INT32_MAX / 2)));
    bitmap->owners = codeWords > 0 ? reinterpret_cast<uint16_t*>(data + dataWords) : nullptr;
    bitmap->trace = data + dataWords + codeWords;
    bitmap->compiled = bitmap->trace + bitmap->traceCapacity;
    return bitmap;
}

// Gives the bitmap's block back: to a pool, cleared, or to the heap.
void releaseBlock(Bitmap* bitmap) {
    const int64_t blockBytes = bitmap->blockWords * int64_t(sizeof(uint32_t));
    auto* raw = reinterpret_cast<uint32_t*>(bitmap);
    const int32_t k = blockBytes <= largestBlock ? sizeClassOf(blockBytes) : largestClass + 1;
    if (k > largestClass || classBytes(k) != blockBytes) {
        bitmap->~Bitmap();
        freeWords(raw);
        return;
    }
    const int64_t stride = bitmap->monochrome ? monoWordsPerRow(bitmap->width) : bitmap->width;
    const int64_t dataWords = stride * bitmap->height;
    if (bitmap->traced && bitmap->background == 0) {
        resetTraced(*bitmap);
    } else {
        std::memset(bitmap->data, 0, size_t(dataWords) * sizeof(uint32_t));
    }
    bitmap->~Bitmap();
    auto* block = new (raw) PooledBlock;
    block->zeroWords = dataWords;
    if (threadPoolGone || !threadPool.lists.give(block, k, threadPoolLimitBytes)) {
        giveShared(block, k);
    }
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
    releaseBlock(bitmap);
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
