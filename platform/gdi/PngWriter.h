#pragma once
// Pictures of what was drawn: the headless mode's screenshot and the tests' visual checks.

#include "platform/gdi/Gdi.h"

#include <string>

namespace quorvane {

namespace platform::gdi {

// Writes the framebuffer as an 8-bit RGB PNG. Takes the framebuffer's lock only to copy the
// pixels. False when the framebuffer is empty or the file cannot be written; reason, when given,
// then says why. A picture that cannot be written leaves the file of that name as it was.
[[nodiscard]] bool writePng(const std::string& path, const Framebuffer& framebuffer,
                            std::string* reason = nullptr);
// Writes what the context draws into (its selected bitmap or its framebuffer); a monochrome
// bitmap comes out black and white.
[[nodiscard]] bool writePng(const std::string& path, const DeviceContext& dc);

} // namespace platform::gdi

} // namespace quorvane
