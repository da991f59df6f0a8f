// Opening a document: the backend's viewer, unless a test has put another in its place.
#include "platform/system/Viewer.h"

#include "platform/system/ViewerNative.h"

#include <mutex>

namespace quorvane {

namespace platform::system {
namespace {

std::mutex viewerMutex;
std::function<bool(const std::string&)> viewerForTesting; // guarded by viewerMutex

} // namespace

bool openWithViewer(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(viewerMutex);
        if (viewerForTesting) {
            return viewerForTesting(path);
        }
    }
    return startViewer(path);
}

bool openInTextViewer(const std::string& fileName) {
    {
        std::lock_guard<std::mutex> guard(viewerMutex);
        if (viewerForTesting) {
            return viewerForTesting(fileName);
        }
    }
    return startTextViewer(fileName);
}

void setViewerForTesting(std::function<bool(const std::string&)> viewer) {
    std::lock_guard<std::mutex> guard(viewerMutex);
    viewerForTesting = std::move(viewer);
}

} // namespace platform::system

} // namespace quorvane
