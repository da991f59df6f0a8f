#include "platform/qt/QtCursor.h"

#include "platform/resources/Resources.h"

#include <QPixmap>
#include <map>
#include <string>

namespace quorvane {

namespace platform::qt {

QCursor qtCursor(saver::Cursor cursor) {
    if (!cursor) {
        return QCursor(Qt::BlankCursor);
    }
    if (cursor.resourceId == saver::arrowCursorId) {
        return QCursor(Qt::ArrowCursor);
    }
    static std::map<int32_t, QCursor> made;
    auto found = made.find(cursor.resourceId);
    if (found != made.end()) {
        return found->second;
    }
    const auto bytes = resources::findResource("CURSOR", std::to_string(cursor.resourceId));
    QPixmap image;
    QCursor result(Qt::ArrowCursor);
    if (!bytes.empty() &&
        image.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG")) {
        result = QCursor(image, image.width() / 2, image.height() / 2); // the centre is the hotspot
    }
    made.emplace(cursor.resourceId, result);
    return result;
}

} // namespace platform::qt

} // namespace quorvane
