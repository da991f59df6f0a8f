// The World's side of drawing the biots (biots/BiotDisplay.cpp draws each one): the off-screen
// surface of the flicker-free mode, and a paint that shows again the biots in the painted area.

#include "biots/Biot.h"
#include "world/World.h"

#include <algorithm>

namespace quorvane {

using platform::gdi::Bitmap;
using platform::gdi::DeviceContext;
using platform::gdi::PixelRect;

DeviceContext* World::composeSurface(int32_t width, int32_t height) {
    if (width <= composeWidth && height <= composeHeight) {
        return composeDC;
    }
    const int32_t newWidth = std::max(composeWidth, width);
    const int32_t newHeight = std::max(composeHeight, height);
    // A bitmap or context that cannot be made leaves the surface as it was; the call draws
    // nothing and a later one tries again.
    Bitmap* bitmap = platform::gdi::createCompatibleBitmap(windowDC, newWidth, newHeight);
    if (bitmap == nullptr) {
        return nullptr;
    }
    if (composeDC == nullptr) {
        composeDC = platform::gdi::createCompatibleDC(windowDC);
        if (composeDC == nullptr) {
            platform::gdi::deleteBitmap(bitmap);
            return nullptr;
        }
        composeOriginal = composeDC->selectBitmap(bitmap);
    } else {
        Bitmap* old = composeDC->selectBitmap(composeOriginal);
        platform::gdi::deleteBitmap(old);
        composeOriginal = composeDC->selectBitmap(bitmap);
    }
    composeBitmap = bitmap;
    composeWidth = newWidth;
    composeHeight = newHeight;
    return composeDC;
}

void World::releaseComposeSurface() {
    if (composeDC == nullptr) {
        return;
    }
    composeDC->selectBitmap(composeOriginal);
    platform::gdi::deleteBitmap(composeBitmap);
    platform::gdi::deleteDC(composeDC);
    composeBitmap = nullptr;
    composeDC = nullptr;
    composeOriginal = nullptr;
    composeWidth = 0;
    composeHeight = 0;
}

void World::redraw(DeviceContext* paintDC, const PixelRect& paintRect) {
    Rect area;
    area.left = paintRect.left;
    area.right = paintRect.right;
    area.bottom = paintRect.bottom;
    area.top = paintRect.top;
    area.normalize();

    DeviceContext* frameWindowDC = windowDC;
    DeviceContext* frameMemoryDC = memoryDC;
    const platform::gdi::OwnedContext paintMemory(platform::gdi::createCompatibleDC(paintDC));
    windowDC = paintDC;
    memoryDC = paintMemory.get();
    for (int32_t index = 0; index < highWater; ++index) {
        Biot* biot = slots[index].get();
        if (biot != nullptr && biot->right >= area.left && biot->left <= area.right &&
            biot->bottom >= area.top && biot->top <= area.bottom) {
            biot->show();
        }
    }
    releaseComposeSurface();
    // The paint's contexts are gone when the paint ends; leave none of them behind.
    windowDC = frameWindowDC;
    memoryDC = frameMemoryDC;
}

} // namespace quorvane
