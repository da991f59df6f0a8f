// This platform's desktops have no list of installed programs to remove them from: the menu
// entries are the installation's only trace there.
#include "platform/system/AppsEntry.h"

namespace quorvane {

namespace platform::system {

bool registerAppsEntry(const AppsEntry&, AppsScope) {
    return true;
}

bool removeAppsEntry() {
    return true;
}

} // namespace platform::system

} // namespace quorvane
