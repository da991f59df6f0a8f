#pragma once
// Cursors of the saver from the program's embedded CURSOR resources: 32 x 32 RGBA images whose
// hotspot is their centre. The null cursor is Qt's blank cursor; arrowCursorId is Qt's arrow.

#include "platform/saver/SaverHost.h"

#include <QCursor>

namespace quorvane {

namespace platform::qt {

// Built once per resource and kept; a resource that cannot be decoded gives the arrow.
[[nodiscard]] QCursor qtCursor(saver::Cursor cursor);

} // namespace platform::qt

} // namespace quorvane
