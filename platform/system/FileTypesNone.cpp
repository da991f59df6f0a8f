// The desktops of this platform learn the program's file types from its package (a
// shared-mime-info type and a desktop entry that opens it): nothing is kept here.
#include "platform/system/FileTypes.h"

namespace quorvane {

namespace platform::system {

bool registerFileType(const FileType&) {
    return true;
}

bool removeFileType(const FileType&) {
    return true;
}

} // namespace platform::system

} // namespace quorvane
