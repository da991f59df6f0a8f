#pragma once
// Our software raster, standing in for the Windows device contexts, bitmaps, pens,
// brushes, line drawing, rectangle filling and bit-block transfers. Plain C++, no toolkit.
//
// Pixels of colour bitmaps and framebuffers are 32-bit 0x00RRGGBB. Monochrome bitmaps hold one
// bit per pixel: 0 is black, 1 is white. The rules are those of Windows:
//  - lineTo draws a one-pixel line from the current position up to, but not including, the end
//    point, and makes the end point the current position (so joined lines never draw a shared
//    point twice and an OR-ed image keeps its colours);
//  - fillRect fills [left, right) x [top, bottom);
//  - a transfer from a monochrome source into a colour destination turns 0 into black and 1 into
//    white; from a colour source into a monochrome destination, white becomes 1 and every other
//    colour 0; in a monochrome destination a pen or brush draws 1 only when it is white;
//  - everything is clipped to the destination and the source on every side.
// Memory contexts come from a pool, so making and deleting one per frame allocates nothing.

#include <cstdint>
#include <mutex>

namespace quorvane {

namespace platform::gdi {

struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    [[nodiscard]] constexpr uint32_t pixel() const {
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    }
};

// The two end points of a line, for drawing many at once. No default values: a caller's array
// of room for a body's lines is filled as far as it draws, not cleared first.
struct LineEnds {
    int32_t x0, y0, x1, y1;
};

// A rectangle of pixels with exclusive right and bottom, as the Windows RECT.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] bool empty() const { return right <= left || bottom <= top; }
};

enum class StockBrush { Black, White };
enum class RasterOp { Copy, Or, And };

class Bitmap;
class Pen;
class DeviceContext;

// One transfer of DeviceContext::bitBltBitmaps: w x h pixels of bitmap onto (x, y) with op.
struct BitmapTransfer {
    int32_t x, y, w, h;
    Bitmap* bitmap;
    RasterOp op;
};

// Where a framebuffer's pixels live when not on the heap: memory the display reads itself, so
// that what is drawn needs no copy to be shown. Called under the framebuffer's lock.
class PixelStore {
public:
    virtual ~PixelStore() = default;
    // Room for width x height pixels (both at least 1), or null when there is none; the
    // framebuffer then keeps its pixels on the heap.
    [[nodiscard]] virtual uint32_t* allocatePixels(int32_t width, int32_t height) = 0;
    virtual void releasePixels(uint32_t* pixels) = 0;
};

// The pixels of a window. The window owns it; the simulation thread draws into it through the
// window's device context while the user-interface thread presents the changed rectangles.
// Every access holds its short lock, never the World's.
class Framebuffer {
public:
    static constexpr int32_t maxDirty = 64;

    Framebuffer(int32_t width, int32_t height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Resizes and clears to black; the whole area becomes dirty. Takes the lock itself.
    void resize(int32_t width, int32_t height);
    // Moves the pixels into memory of store's (null: the heap), the picture kept and all of it
    // dirty, and takes later sizes from there. False, nothing changed, when the store has no
    // room for them. The store must outlive its use here. Takes the lock itself.
    bool usePixelStore(PixelStore* store);
    // Whether the pixels are the store's (a store without room for a size leaves them on the
    // heap). Under the lock.
    [[nodiscard]] bool pixelsInStore() const { return pixelsInStore_; }

    // Callers hold mutex() around these.
    [[nodiscard]] int32_t width() const { return width_; }
    [[nodiscard]] int32_t height() const { return height_; }
    [[nodiscard]] uint32_t* pixels() { return pixels_; }
    [[nodiscard]] const uint32_t* pixels() const { return pixels_; }
    // Records a changed rectangle (clipped). When the list is full the rectangles are merged.
    void markDirty(const PixelRect& rect);
    // Copies out the changed rectangles and clears the list (and the tiles); returns how many.
    int32_t takeDirty(PixelRect* out, int32_t capacity);
    // Forgets every change (the tiles, the list and the log), without working the list out:
    // everything is shown anyway, or has just been taken.
    void clearDirty();

    // The changes are also kept as tiles of tileSide x tileSide pixels, one bit each, so that
    // many small changes spread over the picture are presented as what they touch rather than
    // as the few large rectangles a full list merges them into. Rows of tileWordsPerRow()
    // words, bit c of a row for tile column c.
    static constexpr int32_t tileShift = 4;
    static constexpr int32_t tileSide = 1 << tileShift;
    [[nodiscard]] int32_t tileColumns() const { return tileColumns_; }
    [[nodiscard]] int32_t tileRows() const { return tileRows_; }
    [[nodiscard]] int32_t tileWordsPerRow() const { return (tileColumns_ + 63) >> 6; }
    // Copies the tiles into out (tileRows() * tileWordsPerRow() words) and clears them and the
    // list; false, taking nothing, when out holds fewer words.
    bool takeDirtyTiles(uint64_t* out, int64_t words);
    // Copies out the rectangles marked since the last take, in order, each joined with the next
    // when their bounding box is no larger than the two, and clears the tiles and the list;
    // returns how many. -1, taking nothing, when they are more than capacity or than the log
    // keeps (takeDirtyTiles then still has them all).
    int32_t takeMarked(PixelRect* out, int32_t capacity);

    [[nodiscard]] std::mutex& mutex() const { return mutex_; }

private:
    // Marked rectangles wait here to be folded into the list, which only takeDirty reads: a
    // presenter of the tiles never pays for the merging. Folding the log in order later gives
    // the same list as folding each rectangle as it comes.
    static constexpr int32_t markLogCapacity = 2048;

    void foldMarkLog();
    [[nodiscard]] uint32_t* newPixels(int32_t width, int32_t height);
    void freePixels();

    mutable std::mutex mutex_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t* pixels_ = nullptr;
    PixelStore* store_ = nullptr;
    bool pixelsInStore_ = false;
    PixelRect dirty_[maxDirty];
    int32_t dirtyCount_ = 0;
    PixelRect markLog_[markLogCapacity];
    int32_t markLogCount_ = 0;
    int32_t tileColumns_ = 0;
    int32_t tileRows_ = 0;
    uint64_t* tiles_ = nullptr; // made with the pixels, tileRows_ * tileWordsPerRow() words
};

// Bitmaps. A request with a width or height below 1, or one that cannot be allocated, gives null.
// A "compatible" bitmap is a 32-bit colour bitmap (every display we run on is).
[[nodiscard]] Bitmap* createCompatibleBitmap(DeviceContext* dc, int32_t width, int32_t height);
[[nodiscard]] Bitmap* createMonochromeBitmap(int32_t width, int32_t height);
// Deleting null does nothing; a bitmap still selected into a context must not be deleted.
void deleteBitmap(Bitmap* bitmap);
[[nodiscard]] int32_t bitmapWidth(const Bitmap* bitmap);
[[nodiscard]] int32_t bitmapHeight(const Bitmap* bitmap);
[[nodiscard]] bool bitmapIsMonochrome(const Bitmap* bitmap);

// What making bitmaps has cost this process so far, for the benchmarks: how many were made,
// and how many of those took a block from the heap.
struct BitmapStats {
    uint64_t made = 0;
    uint64_t heapAllocations = 0;
};
[[nodiscard]] BitmapStats bitmapStats();

// Solid pens one pixel wide.
[[nodiscard]] Pen* createPen(Colour colour);
void deletePen(Pen* pen);

// Memory contexts. A new one holds the 1 x 1 monochrome stock bitmap and the black stock pen.
// dc may be null (compatible with the screen).
[[nodiscard]] DeviceContext* createCompatibleDC(DeviceContext* dc);
// Deleting null does nothing. Whatever the context holds selected is not deleted.
void deleteDC(DeviceContext* dc);

// The context of a window's framebuffer; the window keeps these, so acquiring one is cheap.
[[nodiscard]] DeviceContext* acquireFramebufferDC(Framebuffer& framebuffer);
void releaseFramebufferDC(DeviceContext* dc);

class DeviceContext {
public:
    // Selecting returns the previous object; selecting a bitmap into a framebuffer context does
    // nothing and returns null.
    Bitmap* selectBitmap(Bitmap* bitmap);
    Pen* selectPen(Pen* pen);

    void fillRect(const PixelRect& rect, StockBrush brush);
    void moveTo(int32_t x, int32_t y);
    void lineTo(int32_t x, int32_t y);
    // Draws the lines in order, each as moveTo its start and lineTo its end would, in the
    // selected pen or, given pens, line k in pens[k] (none of them null); the current
    // position is the last one's end and the selected pen stays. Cheaper than line by line for
    // a biot's dozens of lines.
    void drawLines(const LineEnds* lines, int32_t count, Pen* const* pens = nullptr);
    // Draws, in the selected pen, the pixels of every line drawn into `lines` since its last
    // fill of the whole of it, as drawing those lines again here would; whatever their pens
    // were there. False, drawing nothing, when `lines` has been drawn some other way since, or
    // is not the size of the bitmap selected here.
    bool replayLines(const Bitmap* lines);
    // Draws, in the selected pen, every pixel the lines drawn into the selected bitmap since its
    // last whole fill lit, as filling it again and drawing the same lines in that pen would;
    // false, drawing nothing, when the bitmap keeps no list of them.
    bool repaintLines();
    // Copies w x h pixels from src at (sx, sy) to this context at (x, y) with op.
    bool bitBlt(int32_t x, int32_t y, int32_t w, int32_t h, DeviceContext& src, int32_t sx,
                int32_t sy, RasterOp op);
    // bitBlt of w x h pixels of bitmap from (0, 0), as selecting it into the memory context
    // for the transfer would, which keeps what it has selected. A biot's show and erase; the
    // whole of a bitmap onto a window needs no selection at all.
    bool bitBltBitmap(int32_t x, int32_t y, int32_t w, int32_t h, DeviceContext& memory,
                      Bitmap* bitmap, RasterOp op);
    // bitBltBitmap of each in turn, the window's lock held once for as many as it can: a biot's
    // erase and show where it moved.
    void bitBltBitmaps(const BitmapTransfer* transfers, int32_t count, DeviceContext& memory);

    // Size of what is drawn into: the selected bitmap or the framebuffer.
    [[nodiscard]] int32_t width() const;
    [[nodiscard]] int32_t height() const;
    // For tests and pictures: the pixel as 0x00RRGGBB (monochrome: 0 or 0xFFFFFF); 0 outside.
    [[nodiscard]] uint32_t pixel(int32_t x, int32_t y) const;

private:
    friend DeviceContext* createCompatibleDC(DeviceContext*);
    friend void deleteDC(DeviceContext*);
    friend DeviceContext* acquireFramebufferDC(Framebuffer&);
    friend void releaseFramebufferDC(DeviceContext*);
    friend struct DeviceContextPool;
    DeviceContext() = default;

    Bitmap* bitmap_ = nullptr;
    Framebuffer* framebuffer_ = nullptr;
    Pen* pen_ = nullptr;
    int32_t x_ = 0, y_ = 0; // current position
    DeviceContext* nextFree_ = nullptr;
};

} // namespace platform::gdi

} // namespace quorvane
