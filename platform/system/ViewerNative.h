#pragma once
// Starting the viewer, as each backend of Viewer.h does it (ViewerPosix.cpp, the Windows one);
// Viewer.cpp puts the test hook in front of it.

#include <string>

namespace quorvane {

namespace platform::system {

[[nodiscard]] bool startViewer(const std::string& path);
[[nodiscard]] bool startTextViewer(const std::string& fileName);

} // namespace platform::system

} // namespace quorvane
