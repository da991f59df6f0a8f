#pragma once
// Pictures of what was drawn: the headless mode's screenshot and the tests' visual checks.

#include "platform/gdi/Gdi.h"

#include <string>

namespace platform::gdi {

// Writes the framebuffer as an 8-bit RGB PNG. Takes the framebuffer's lock only to copy the
// pixels. False when the framebuffer is empty or the file cannot be written.
[[nodiscard]] bool writePng(const std::string& path, const Framebuffer& framebuffer);
// Writes what the context draws into (its selected bitmap or its framebuffer); a monochrome
// bitmap comes out black and white.
[[nodiscard]] bool writePng(const std::string& path, const DeviceContext& dc);

} // namespace platform::gdi
