#pragma once
// Holders for what drawing code takes and must give back: a pen, bitmap or memory context it
// made is deleted at the holder's end, and a pen or bitmap it selected into a context has the one
// selected before put back. None of them allocates.

#include "platform/gdi/Gdi.h"

#include <memory>

namespace quorvane {

namespace platform::gdi {

struct PenDeleter {
    void operator()(Pen* pen) const { deletePen(pen); }
};
struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const { deleteBitmap(bitmap); }
};
struct ContextDeleter {
    void operator()(DeviceContext* dc) const { deleteDC(dc); }
};

using OwnedPen = std::unique_ptr<Pen, PenDeleter>;
using OwnedBitmap = std::unique_ptr<Bitmap, BitmapDeleter>;
using OwnedContext = std::unique_ptr<DeviceContext, ContextDeleter>;

// The pen selected into dc for a scope.
class SelectedPen {
public:
    SelectedPen(DeviceContext& dc, Pen* pen) : dc_(dc), previous_(dc.selectPen(pen)) {}
    ~SelectedPen() { dc_.selectPen(previous_); }
    SelectedPen(const SelectedPen&) = delete;
    SelectedPen& operator=(const SelectedPen&) = delete;

private:
    DeviceContext& dc_;
    Pen* previous_;
};

// The bitmap selected into dc for a scope.
class SelectedBitmap {
public:
    SelectedBitmap(DeviceContext& dc, Bitmap* bitmap)
        : dc_(dc), previous_(dc.selectBitmap(bitmap)) {}
    ~SelectedBitmap() { dc_.selectBitmap(previous_); }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;

private:
    DeviceContext& dc_;
    Bitmap* previous_;
};

} // namespace platform::gdi

} // namespace quorvane
